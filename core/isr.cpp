// The console's vertical-interrupt routine, done natively: automatic sprite motion, the
// sound list, the QUIT keys, the screen time-out, the frame counter, the status copy and the
// entry into a user interrupt routine. All its state lives in scratchpad and VDP memory.
#include "core/config.h"
#include "core/machine.h"
#include "core/isr.h"
#include "sound/sound.h"
#include "video/vdp.h"

namespace {
constexpr uint8_t VK_CONTROL = 0x11, VK_MENU = 0x12, VK_OEM_PLUS = 0xBB;
constexpr uint16_t USER_RETURN = 0x0AB8;  // console ROM code that restores the interrupted program

inline uint8_t& scratch(machine& m, uint16_t address) { return m.mem.cpu_mem[scratchpad_index(address)]; }

// One coordinate of automatic motion: the velocity splits into a whole part and a fraction
// of fifteenths (not sixteenths: the console carries at 15).
void move(int velocity_byte, uint8_t& position, uint8_t& fraction, int& new_position) {
  int w = velocity_byte >> 4;
  int r = velocity_byte & 0x0F;
  if (w > 7) {
    w -= 15;
    if (r == 0) w -= 1;
  }
  if (velocity_byte > 0x7F && r != 0) r -= 16;
  int f = fraction + r;
  int p = position + w;
  if (f > 15) {
    f -= 15;
    p += 1;
  }
  if (f < 0) {
    f += 15;
    p -= 1;
  }
  new_position = p & 0xFF;
  fraction = static_cast<uint8_t>(f);
}

void sprite_motion(machine& m) {
  int count = scratch(m, 0x837A) & 0x1F;
  for (int n = 0; n < count; n++) {
    uint8_t* attr = &m.vdp.vdp_ram[0x0300 + 4 * n];
    uint8_t* motion = &m.vdp.vdp_ram[0x0780 + 4 * n];
    uint8_t vy = motion[0], vx = motion[1];
    uint8_t y = attr[0], x = attr[1];
    int ny, nx;
    move(vy, attr[0], motion[2], ny);
    move(vx, attr[1], motion[3], nx);
    // Rows 0xC0-0xE0 are skipped: 0xD0 in the Y byte would end the sprite list.
    if (ny >= 0xC0 && ny <= 0xE0) ny += vy > 0x7F ? -0x20 : 0x20;
    attr[0] = static_cast<uint8_t>(ny);  // 0x100 is stored as 0x00
    attr[1] = static_cast<uint8_t>(nx);
    if (ny != y || nx != x) m.pacing.redraw_needed = 1;
  }
}

void sound_list(machine& m) {
  uint8_t& frames_left = scratch(m, 0x83CE);
  if (frames_left == 0) return;
  if (--frames_left != 0) return;
  uint16_t a = read_cpu_word(m, 0x83CC);
  bool in_vdp = scratch(m, 0x83FD) & 0x01;
  // The list is read straight from the arrays; no port's address counter moves. GROM
  // addresses wrap at 64 KiB; VDP indexes stay far below the end of vdp_ram (at most
  // 0x1FFFF plus one block of 258 bytes).
  uint32_t vdp_base = a;
  if (m.config.v9938_enabled) vdp_base = ((m.vdp.vdp_regs[14] & 7u) << 14) | (a & 0x3FFFu);
  auto byte_at = [&](uint32_t k) -> uint8_t {
    if (in_vdp) return m.vdp.vdp_ram[vdp_base + k];
    return m.grom.grom_mem[(a + k) & 0xFFFF];
  };
  uint8_t count = byte_at(0);
  if (count != 0x00 && count != 0xFF) {
    for (uint32_t k = 1; k <= count; k++) sound_write_byte(m, byte_at(k));
    uint8_t duration = byte_at(count + 1u);
    write_cpu_word(m, 0x83CC, static_cast<uint16_t>(a + count + 2));
    frames_left = duration;
  } else {
    // A jump to another block, which plays on the next frame; 0xFF also switches source.
    if (count == 0xFF) scratch(m, 0x83FD) ^= 0x01;
    scratch(m, 0x83CC) = byte_at(1);
    scratch(m, 0x83CD) = byte_at(2);
    frames_left = 1;
  }
}

}  // namespace

void console_isr(machine& m) {
  m.pacing.int_pending.store(0, std::memory_order_relaxed);
  uint8_t flags = scratch(m, 0x83C2);
  if (!(flags & 0x80)) {
    if (!(flags & 0x40)) sprite_motion(m);
    if (!(flags & 0x20)) sound_list(m);
    if (!(flags & 0x10) && (m.cru.key_down[VK_MENU] || m.cru.key_down[VK_CONTROL]) && m.cru.key_down[VK_OEM_PLUS])
      console_reset(m);
  }

  // Screen time-out: when the counter wraps to 0 the display goes off, interrupts stay on.
  uint16_t timeout = static_cast<uint16_t>(read_cpu_word(m, 0x83D6) + 2);
  write_cpu_word(m, 0x83D6, timeout);
  if (timeout == 0) {
    m.vdp.vdp_regs[1] = static_cast<uint8_t>((scratch(m, 0x83D4) | 0x20) & 0xBF);
    m.pacing.redraw_needed = 1;  // the blank screen must be drawn
  }

  scratch(m, 0x8379)++;
  scratch(m, 0x837B) = m.vdp.vdp_status[0].load(std::memory_order_relaxed);

  uint16_t user = read_cpu_word(m, 0x83C4);
  if (user != 0) {
    // The interrupted context goes to R13-R15 of the workspace at 0x83C0, for RTWP.
    write_cpu_word(m, 0x83DA, m.cpu.wp);
    write_cpu_word(m, 0x83DC, m.cpu.pc);
    write_cpu_word(m, 0x83DE, m.cpu.st);
    m.cpu.st &= 0xFFF0;
    m.cpu.wp = 0x83E0;
    write_cpu_word(m, 0x83F6, USER_RETURN);
    m.cpu.pc = user;
  }
}
