// The emulated console as one value: a `machine` holds every chip's state (memory map and
// processor registers, GROM, CRU and keys, VDP, sound generator and mixer voices, console
// interrupt service, disk service, speed-ups, frame pacing and run counters), the input the
// host lays over the keys (controllers, PC keys, typed text) and, last, the
// hooks to whatever hosts it, which are not machine state. Every function of the emulation
// core takes the machine it works on; nothing of the machine is a global, so machines are
// independent of one another. A machine is large (video memory alone is 256 KiB): keep it on
// the heap (std::make_unique<machine>()).
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/clock.h"
#include "core/config.h"
#include "core/host_hooks.h"
#include "core/input.h"
#include "cpu/cpu.h"
#include "cpu/page_map.h"
#include "debug/trace.h"
#include "disk/disk.h"
#include "sound/sound.h"
#include "video/vdp.h"

// ---- Memory --------------------------------------------------------------------------------
constexpr uint32_t CPU_MEM_SIZE = 0x10000;
constexpr uint32_t CART_BANK_SIZE = 0x2000;
constexpr uint32_t GROM_SIZE = 0x10000;
constexpr uint32_t CRU_BITS = 4096;
// rom_protect's bits. A byte with any bit set takes the memory map's write path.
constexpr uint8_t PROTECT_ROM = 0x01;      // loaded ROM: CPU writes are ignored (or select a bank)
constexpr uint8_t PROTECT_WATCHED = 0x02;  // a debugger write watch: reported, then written

struct memory_state {
  uint8_t cpu_mem[CPU_MEM_SIZE];      // CPU address space; scratchpad 0x8300-0x83FF at 0x8000-0x80FF
  uint8_t cart_bank2[CART_BANK_SIZE];  // second cartridge bank, index = address - 0x6000
  uint8_t rom_protect[CPU_MEM_SIZE];   // PROTECT_ROM and PROTECT_WATCHED bits
  int bank2_loaded;                    // an X line loaded cart_bank2
  int bank2_selected;                  // the second bank answers reads at 0x6000-0x7FFF
  // A banked cartridge (non-inverted or inverted banks, cartridge_insert): every bank in file
  // order. The window 0x6000-0x7FFF of cpu_mem holds a copy of the selected bank, so reads
  // and fetches there stay plain memory; a write to the window copies the bank it selects in.
  std::vector<uint8_t> cart_banks;     // empty: no banked cartridge
  uint16_t cart_bank_count;            // cart_banks.size() / CART_BANK_SIZE
  uint16_t cart_bank;                  // the bank in the window
  uint8_t cart_inverted;               // 1: inverted banks (a write to 0x6000 selects the last)
};

// Index in cpu_mem of a scratchpad byte at console address 0x8300-0x83FF.
constexpr uint32_t scratchpad_index(uint16_t console_address) {
  return 0x8000u + (console_address - 0x8300u);
}

// ---- GROM port -----------------------------------------------------------------------------
struct grom_state {
  uint8_t grom_mem[GROM_SIZE];
  uint16_t grom_addr;
  uint8_t grom_latch;
  uint8_t grom_write_count;
};

// ---- CRU bus and keys ----------------------------------------------------------------------
struct cru_state {
  uint8_t cru_bits[CRU_BITS];  // CRU output bits, 0 or 1
  uint8_t key_down[256];       // host keys by Windows virtual-key code, 1 while down
};

// ---- Requests from the host ----------------------------------------------------------------
// The debugger's requests, 1 while the host's key for each is held (host/debug_keys.h). The
// step consumes pause (pause or resume) and step (one instruction while paused), so that each
// press acts once; it shows the overlay while show_overlay is held and hides it while
// hide_overlay is. Input from the host: a save state leaves them out.
struct step_requests {
  uint8_t hide_overlay, show_overlay, pause, step;
};

// ---- Frame pacing and run counters ---------------------------------------------------------
struct pacing_state {
  // The frame timer (its own thread in a window run) writes these two; the emulation thread
  // reads and resets them. Relaxed order is enough: a lost tick only costs one tick of
  // accounting.
  std::atomic<int> int_pending;
  std::atomic<int> frames_since_draw;
  std::atomic<uint8_t> refresh_hz;  // 60 or 50

  int frames_drawn;
  int tick_count;
  long long instr_total;  // 64 bits: a run at full speed passes 2^31 steps in seconds
  long long frame_instr;  // 64 bits: steps waiting for a frame that never comes go on counting
  int pause_inactive;
  uint8_t avi_recording;

  // Set by VDP writes, sprite motion and the step; consumed by the frame pacing and the renderer.
  int redraw_needed;
  int palette_dirty;
};

// ---- Why a run of steps stopped ------------------------------------------------------------
enum class step_stop : uint8_t {
  done,         // every step asked for has run: the budget is used up
  instruction,  // a stopping instruction (IDLE, RSET, CKON, CKOF, LREX) halted the machine
  trap,         // a fault halted it: an illegal opcode, a recursive X, a GROM write, a
                // loader failure
};

struct run_state {
  // Set by machine_halt: the step stops and the host ends the run with this message.
  const char* halt_message;
  step_stop halt_reason;  // done while the machine runs
};

// ---- The machine ---------------------------------------------------------------------------
struct machine {
  cpu_state cpu;
  config_state config;
  pacing_state pacing;
  clock_state clock;
  run_state run;
  memory_state mem;
  grom_state grom;
  cru_state cru;
  step_requests requests;  // input from the host: not saved
  console_input input;  // game controllers, PC keys and typed text on top of the keys
  vdp_state vdp;
  sound_state sound;
  disk_state disk;
  debug_outputs debug;  // the instruction trace: not machine state
  page_map pages;       // not machine state: the step loop's view of memory, built per run
  host_hooks host;    // not machine state: whatever hosts this machine

  machine();
  machine(const machine&) = delete;
  machine& operator=(const machine&) = delete;
};

// ---- Memory map ----------------------------------------------------------------------------
uint8_t read_cpu_byte(machine& m, uint16_t address);
void write_cpu_byte(machine& m, uint16_t address, uint8_t value);
uint16_t read_cpu_word(machine& m, uint16_t address);
void write_cpu_word(machine& m, uint16_t address, uint16_t value);

// Side-effect-free read for debuggers, traces and overlays: device ports (0x8400-0x9FFF)
// read as 0 and no counter moves; everything else reads as the CPU would see it.
uint8_t peek_cpu_byte(machine& m, uint16_t address);
uint16_t peek_cpu_word(machine& m, uint16_t address);

// Gives the machine state its power-on values (all memory cleared, CRU bits 1, keys up,
// counters 0, VDP status 7 = 1, the GROM write count 0, the VDP latch 0). The host hooks and
// the debug part are left as they are.
void machine_power_on(machine& m);

// The console's reset without a power cycle (the Reset command, the QUIT keys): a level-0
// context switch through the reset vector (interrupt mask 0; R13-R15 of the new workspace get
// 0xFFFF, the old pc and st), the GROM write count and VDP latch back to 0, no interrupt
// pending. Memory, devices and the cartridge bank keep their state.
void console_reset(machine& m);

// Stops the machine: the current step ends (the caller returns at once) and the run of steps
// returns reason (instruction or trap); the host ends the run with message (a text that
// outlives the run). The first message of a run counts.
void machine_halt(machine& m, const char* message, step_stop reason = step_stop::trap);

// ---- GROM port -----------------------------------------------------------------------------
uint8_t grom_read_byte(machine& m, uint16_t address);
void grom_write_byte(machine& m, uint16_t address, uint8_t value);

// ---- CRU bus, keyboard and joystick --------------------------------------------------------
void cru_write_bit(machine& m, uint16_t bit, int value);
int cru_read_bit(machine& m, uint16_t bit);
void joystick_patch(machine& m);

// ---- Frame tick ----------------------------------------------------------------------------
// One frame tick: raises the frame interrupt, counts the frame and sets the VDP status bits
// that programs poll. Called by the host's frame timer (any thread) or between steps by the
// headless runner.
void machine_frame_tick(machine& m);

// ---- Execution step ------------------------------------------------------------------------
// One step; done, or why the machine halted (m.run.halt_message says it in words).
step_stop execute_step(machine& m);
// Runs count steps, each exactly as a call of execute_step would run it, or fewer when one
// of them halts the machine; the loop itself stays in the core, so a headless run pays no
// call and no host test per step.
step_stop execute_steps(machine& m, long long count);
