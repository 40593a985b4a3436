#include "core/state.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "core/machine.h"

namespace {
constexpr char MAGIC[8] = {'Z', 'E', 'L', 'K', '4', 'S', 'T', 'A'};
constexpr size_t HEADER_BYTES = 16;  // magic, version, payload size
constexpr size_t CRC_BYTES = 4;

uint32_t crc_of(const uint8_t* data, size_t n, uint32_t crc = 0) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
}

uint32_t read_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// ---- The sections ---------------------------------------------------------------------------
// Each chip writes and reads its own. A reader reads what its version wrote, in that order.

void write_ident(machine& m, state_writer& w) { w.u32(state_identity(m)); }

void write_cpu(machine& m, state_writer& w) {
  w.u16(m.cpu.pc), w.u16(m.cpu.wp), w.u16(m.cpu.st), w.u16(m.cpu.opcode), w.u16(m.cpu.x_active);
}
void read_cpu(machine& m, state_reader& r) {
  m.cpu.pc = r.u16(), m.cpu.wp = r.u16(), m.cpu.st = r.u16(), m.cpu.opcode = r.u16();
  m.cpu.x_active = r.u16();
}

// The settings a program or a key can change while it runs (pause, the overlay).
void write_config(machine& m, state_writer& w) {
  w.i32(m.config.ipf), w.i32(m.config.max_ipf), w.i32(m.config.frameskip),
      w.i32(m.config.debug_mode);
}
void read_config(machine& m, state_reader& r) {
  m.config.ipf = r.i32(), m.config.max_ipf = r.i32(), m.config.frameskip = r.i32();
  m.config.debug_mode = r.i32();
}

void write_pacing(machine& m, state_writer& w) {
  constexpr auto relaxed = std::memory_order_relaxed;
  w.i32(m.pacing.int_pending.load(relaxed));
  w.i32(m.pacing.frames_since_draw.load(relaxed));
  w.u8(m.pacing.refresh_hz.load(relaxed));
  w.i32(m.pacing.frames_drawn), w.i32(m.pacing.tick_count);
  w.i64(m.pacing.instr_total), w.i64(m.pacing.frame_instr);
  w.i32(m.pacing.redraw_needed), w.i32(m.pacing.palette_dirty);
}
void read_pacing(machine& m, state_reader& r) {
  constexpr auto relaxed = std::memory_order_relaxed;
  m.pacing.int_pending.store(r.i32(), relaxed);
  m.pacing.frames_since_draw.store(r.i32(), relaxed);
  m.pacing.refresh_hz.store(r.u8(), relaxed);
  m.pacing.frames_drawn = r.i32(), m.pacing.tick_count = r.i32();
  m.pacing.instr_total = r.i64(), m.pacing.frame_instr = r.i64();
  m.pacing.redraw_needed = r.i32(), m.pacing.palette_dirty = r.i32();
}

// Bit 0 of rom_protect marks the bytes the images loaded; other bits are the debugger's marks
// and no part of the machine.
constexpr uint8_t ROM_BIT = 0x01;
bool is_rom(const machine& m, uint32_t a) { return m.mem.rom_protect[a] & ROM_BIT; }

// The processor's clock: the cycles counted and where the drawn frame's budget ends, which
// carries the excess of the instruction that crossed the last frame's end. The speed itself is
// the run's choice ("#SPEED", --speed, the menu), as is the fast-forward key: not state.
void write_clock(machine& m, state_writer& w) { w.i64(m.clock.cycles), w.i64(m.clock.frame_end); }
void read_clock(machine& m, state_reader& r) {
  m.clock.cycles = r.i64(), m.clock.frame_end = r.i64();
}

// CPU memory without the ROM: protected bytes are written as 0 and keep, on reading, what the
// images loaded. The second bank and a banked cartridge's banks are ROM; only the selection
// is state (the bank count too, as a check: the identity has made sure of the banks).
void write_memory(machine& m, state_writer& w) {
  uint8_t bytes[CPU_MEM_SIZE];
  for (uint32_t a = 0; a < CPU_MEM_SIZE; a++) bytes[a] = is_rom(m, a) ? 0 : m.mem.cpu_mem[a];
  w.raw(bytes, sizeof bytes);
  w.i32(m.mem.bank2_selected);
  w.u16(m.mem.cart_bank_count), w.u16(m.mem.cart_bank);
}
void read_memory(machine& m, state_reader& r) {
  uint8_t bytes[CPU_MEM_SIZE];
  r.raw(bytes, sizeof bytes);
  for (uint32_t a = 0; a < CPU_MEM_SIZE; a++)
    if (!is_rom(m, a)) m.mem.cpu_mem[a] = bytes[a];
  m.mem.bank2_selected = r.i32();
  uint16_t count = r.u16(), bank = r.u16();
  if (count != m.mem.cart_bank_count || (count && bank >= count)) return r.fail();
  // The window shows the selected bank (the scratch machine of a load has no banks).
  m.mem.cart_bank = bank;
  if (m.mem.cart_banks.size() >= (size_t{bank} + 1) * CART_BANK_SIZE)
    std::memcpy(m.mem.cpu_mem + 0x6000, m.mem.cart_banks.data() + size_t{bank} * CART_BANK_SIZE,
                CART_BANK_SIZE);
}

// GROM is read-only: its contents are the images'; the port is state.
void write_grom(machine& m, state_writer& w) {
  w.u16(m.grom.grom_addr), w.u8(m.grom.grom_latch), w.u8(m.grom.grom_write_count);
}
void read_grom(machine& m, state_reader& r) {
  m.grom.grom_addr = r.u16(), m.grom.grom_latch = r.u8(), m.grom.grom_write_count = r.u8();
}

void write_cru(machine& m, state_writer& w) { w.raw(m.cru.cru_bits, sizeof m.cru.cru_bits); }
void read_cru(machine& m, state_reader& r) { r.raw(m.cru.cru_bits, sizeof m.cru.cru_bits); }

void write_colour(state_writer& w, const vdp_colour& c) { w.raw(&c, sizeof c); }
void read_colour(state_reader& r, vdp_colour& c) { r.raw(&c, sizeof c); }

void write_vdp(machine& m, state_writer& w) {
  constexpr auto relaxed = std::memory_order_relaxed;
  vdp_state& v = m.vdp;
  w.raw(v.vdp_ram, sizeof v.vdp_ram);
  w.raw(v.vdp_regs, sizeof v.vdp_regs);
  for (auto& s : v.vdp_status) w.u8(s.load(relaxed));
  w.u16(v.vdp_addr), w.u8(v.vdp_latch), w.i32(v.palette_latch), w.i32(v.screen_mode);
  w.i32(v.mouse_last_x), w.i32(v.mouse_last_y);
  for (int x : {v.name_base, v.color_base, v.pattern_base, v.sprite_attr_base, v.sprite_pattern_base,
                v.name_size, v.color_size, v.pattern_size, v.sprite_attr_size, v.sprite_pattern_size,
                v.screen_width, v.screen_height, v.view_width, v.view_height})
    w.i32(x);
  for (const auto& c : v.palette) write_colour(w, c);
  for (const auto& c : v.pens) write_colour(w, c);
  write_colour(w, v.saved_backdrop);
}
void read_vdp(machine& m, state_reader& r) {
  constexpr auto relaxed = std::memory_order_relaxed;
  vdp_state& v = m.vdp;
  r.raw(v.vdp_ram, sizeof v.vdp_ram);
  r.raw(v.vdp_regs, sizeof v.vdp_regs);
  for (auto& s : v.vdp_status) s.store(r.u8(), relaxed);
  v.vdp_addr = r.u16(), v.vdp_latch = r.u8(), v.palette_latch = r.i32(), v.screen_mode = r.i32();
  v.mouse_last_x = r.i32(), v.mouse_last_y = r.i32();
  for (int* x : {&v.name_base, &v.color_base, &v.pattern_base, &v.sprite_attr_base,
                 &v.sprite_pattern_base, &v.name_size, &v.color_size, &v.pattern_size,
                 &v.sprite_attr_size, &v.sprite_pattern_size, &v.screen_width, &v.screen_height,
                 &v.view_width, &v.view_height})
    *x = r.i32();
  for (auto& c : v.palette) read_colour(r, c);
  for (auto& c : v.pens) read_colour(r, c);
  read_colour(r, v.saved_backdrop);
  for (int p = 0; p < 256; p++) v.pen_image[p] = image_colour(v.pens[p]);
  // The next frame is prepared from scratch: the picture is drawn whole.
  v.last_mode = v.last_debug = -1;
  m.pacing.redraw_needed = 1;
}

void write_stream(state_writer& w, const mixer_stream& s) {
  for (int i = 0; i < MIXER_VOICES; i++) w.u64(s.position[i]);
}
void read_stream(state_reader& r, mixer_stream& s) {
  s = mixer_stream{};
  for (int i = 0; i < MIXER_VOICES; i++) s.position[i] = r.u64();
}

// The decoder and the voices: rates, volumes, and where each reader of the mixer stands.
void write_sound(machine& m, state_writer& w) {
  sound_state& s = m.sound;
  w.u8(s.tone_latch), w.i32(s.pending_tone), w.i32(s.noise_select), w.i32(s.noise_volume);
  for (int i = 0; i < MIXER_VOICES; i++) {
    w.u32(mixer_rate(s.mixer, i));
    w.i32(mixer_volume(s.mixer, i));
  }
  write_stream(w, s.mixer.device_stream);
  write_stream(w, s.mixer.capture_stream);
  w.u32(s.mixer.capture_remainder);
}
void read_sound(machine& m, state_reader& r) {
  sound_state& s = m.sound;
  s.tone_latch = r.u8(), s.pending_tone = r.i32(), s.noise_select = r.i32(), s.noise_volume = r.i32();
  for (int i = 0; i < MIXER_VOICES; i++) {
    uint32_t rate = r.u32();
    int32_t volume = r.i32();
    if (mixer_voice_present(s.mixer, i)) {
      mixer_set_rate(s.mixer, i, rate);
      mixer_set_volume(s.mixer, i, volume);
    }
  }
  read_stream(r, s.mixer.device_stream);
  read_stream(r, s.mixer.capture_stream);
  s.mixer.capture_remainder = r.u32();
}

void write_disk(machine& m, state_writer& w) { disk_state_write(m, w); }
void read_disk(machine& m, state_reader& r) { disk_state_read(m, r); }

struct section {
  const char* name;
  void (*write)(machine&, state_writer&);
  void (*read)(machine&, state_reader&);
};
const section SECTIONS[] = {
    {"cpu", write_cpu, read_cpu},        {"config", write_config, read_config},
    {"pacing", write_pacing, read_pacing}, {"memory", write_memory, read_memory},
    {"grom", write_grom, read_grom},     {"cru", write_cru, read_cru},
    {"vdp", write_vdp, read_vdp},        {"sound", write_sound, read_sound},
    {"disk", write_disk, read_disk},     {"clock", write_clock, read_clock},
};

// The payload's sections by name: where each one's bytes lie. False when the row of sections
// does not fill the payload exactly.
struct section_span {
  std::string name;
  const uint8_t* data;
  uint32_t size;
};
bool split_sections(const uint8_t* p, size_t n, std::vector<section_span>& out) {
  const uint8_t* end = p + n;
  while (p < end) {
    size_t name_length = *p++;
    if (static_cast<size_t>(end - p) < name_length + 4) return false;
    std::string name(reinterpret_cast<const char*>(p), name_length);
    p += name_length;
    uint32_t size = read_le32(p);
    p += 4;
    if (static_cast<size_t>(end - p) < size) return false;
    out.push_back({name, p, size});
    p += size;
  }
  return true;
}

// Reads every section into target; false with reason when one is missing or malformed.
bool read_all(machine& target, const std::vector<section_span>& spans, std::string& reason) {
  for (const section& s : SECTIONS) {
    const section_span* found = nullptr;
    for (const auto& span : spans)
      if (span.name == s.name) found = &span;
    if (!found) {
      reason = std::string("damaged (no ") + s.name + " section)";
      return false;
    }
    state_reader r(found->data, found->size);
    s.read(target, r);
    if (!r.ok() || !r.at_end()) {
      reason = std::string("damaged (bad ") + s.name + " section)";
      return false;
    }
  }
  return true;
}
}  // namespace

// ---- Writer and reader ------------------------------------------------------------------------
void state_writer::u16(uint16_t v) { u8(static_cast<uint8_t>(v)), u8(static_cast<uint8_t>(v >> 8)); }
void state_writer::u32(uint32_t v) { u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16)); }
void state_writer::u64(uint64_t v) { u32(static_cast<uint32_t>(v)), u32(static_cast<uint32_t>(v >> 32)); }
void state_writer::raw(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

uint8_t state_reader::u8() {
  if (p_ == end_) {
    ok_ = false;
    return 0;
  }
  return *p_++;
}
uint16_t state_reader::u16() {
  uint16_t lo = u8();
  return static_cast<uint16_t>(lo | u8() << 8);
}
uint32_t state_reader::u32() {
  uint32_t lo = u16();
  return lo | static_cast<uint32_t>(u16()) << 16;
}
uint64_t state_reader::u64() {
  uint64_t lo = u32();
  return lo | static_cast<uint64_t>(u32()) << 32;
}
void state_reader::raw(void* out, size_t n) {
  if (static_cast<size_t>(end_ - p_) < n) {
    ok_ = false;
    std::memset(out, 0, n);
    p_ = end_;
    return;
  }
  std::memcpy(out, p_, n);
  p_ += n;
}

// ---- The file -------------------------------------------------------------------------------
uint32_t state_identity(const machine& m) {
  // The ROM bytes where the images put them, which bytes are ROM, the second bank, GROM, and
  // the V9938 setting. A banked cartridge counts with all its banks and their order, not with
  // the bank that its window shows now.
  uint32_t crc = 0;
  bool banked = m.mem.cart_bank_count != 0;
  for (uint32_t a = 0; a < CPU_MEM_SIZE; a++) {
    bool protect = m.mem.rom_protect[a] & ROM_BIT;
    bool rom = protect && !(banked && a >= 0x6000 && a < 0x8000);
    uint8_t pair[2] = {static_cast<uint8_t>(protect), rom ? m.mem.cpu_mem[a] : uint8_t{0}};
    crc = crc_of(pair, 2, crc);
  }
  if (banked) {
    uint8_t scheme[3] = {static_cast<uint8_t>(m.mem.cart_bank_count),
                         static_cast<uint8_t>(m.mem.cart_bank_count >> 8), m.mem.cart_inverted};
    crc = crc_of(scheme, sizeof scheme, crc);
    crc = crc_of(m.mem.cart_banks.data(), m.mem.cart_banks.size(), crc);
  }
  uint8_t settings[2] = {static_cast<uint8_t>(m.mem.bank2_loaded != 0),
                         static_cast<uint8_t>(m.config.v9938_enabled != 0)};
  crc = crc_of(settings, 2, crc);
  crc = crc_of(m.mem.cart_bank2, sizeof m.mem.cart_bank2, crc);
  return crc_of(m.grom.grom_mem, sizeof m.grom.grom_mem, crc);
}

std::vector<uint8_t> save_state(machine& m) {
  state_writer payload;
  auto add = [&](const char* name, auto&& write) {
    state_writer body;
    write(m, body);
    size_t n = std::strlen(name);
    payload.u8(static_cast<uint8_t>(n));
    payload.raw(name, n);
    payload.u32(static_cast<uint32_t>(body.bytes().size()));
    payload.raw(body.bytes().data(), body.bytes().size());
  };
  add("ident", write_ident);
  for (const section& s : SECTIONS) add(s.name, s.write);

  state_writer file;
  file.raw(MAGIC, sizeof MAGIC);
  file.u32(STATE_VERSION);
  file.u32(static_cast<uint32_t>(payload.bytes().size()));
  file.raw(payload.bytes().data(), payload.bytes().size());
  file.u32(crc_of(file.bytes().data(), file.bytes().size()));
  return std::move(file.bytes());
}

bool load_state(machine& m, const std::vector<uint8_t>& bytes, std::string& reason) {
  const uint8_t* b = bytes.data();
  if (bytes.size() < sizeof MAGIC || std::memcmp(b, MAGIC, sizeof MAGIC) != 0) {
    reason = "not a Zelk4 save state";
    return false;
  }
  if (bytes.size() < HEADER_BYTES + CRC_BYTES) {
    reason = "truncated";
    return false;
  }
  uint32_t version = read_le32(b + 8);
  uint32_t payload_size = read_le32(b + 12);
  if (bytes.size() - HEADER_BYTES - CRC_BYTES < payload_size) {
    reason = "truncated";
    return false;
  }
  size_t crc_at = HEADER_BYTES + payload_size;
  if (read_le32(b + crc_at) != crc_of(b, crc_at)) {
    reason = "damaged (bad checksum)";
    return false;
  }
  if (version != STATE_VERSION) {
    reason = "made by another version of Zelk4 (state format " + std::to_string(version) +
             ", this one reads " + std::to_string(STATE_VERSION) + ")";
    return false;
  }
  std::vector<section_span> spans;
  if (!split_sections(b + HEADER_BYTES, payload_size, spans)) {
    reason = "damaged (bad section table)";
    return false;
  }
  const section_span* ident = nullptr;
  for (const auto& span : spans)
    if (span.name == "ident") ident = &span;
  if (!ident || ident->size != 4) {
    reason = "damaged (no ident section)";
    return false;
  }
  if (read_le32(ident->data) != state_identity(m)) {
    reason = "made with other ROM images or settings (V9938) than this machine's";
    return false;
  }
  // Every section is read into a scratch machine first, so a state that fails half-way
  // leaves m untouched; the scratch machine has m's ROM map, as the memory section needs.
  auto scratch = std::make_unique<machine>();
  std::memcpy(scratch->mem.rom_protect, m.mem.rom_protect, sizeof m.mem.rom_protect);
  scratch->mem.cart_bank_count = m.mem.cart_bank_count;
  if (!read_all(*scratch, spans, reason)) return false;
  return read_all(m, spans, reason);
}
