// The emulated console's machine state: memory, processor registers, CRU, keys and the
// frame-pacing counters. Everything here is what a power-on resets and what a dump shows.
// Session state (files, window, threads) lives in host/.
#pragma once
#include <atomic>
#include <cstdint>

// ---- Memory --------------------------------------------------------------------------------
constexpr uint32_t CPU_MEM_SIZE = 0x10000;
constexpr uint32_t CART_BANK_SIZE = 0x2000;
constexpr uint32_t GROM_SIZE = 0x10000;
constexpr uint32_t VDP_RAM_SIZE = 0x40000;  // 128 KiB video memory + 128 KiB expansion memory
constexpr uint32_t CRU_BITS = 4096;

extern uint8_t cpu_mem[CPU_MEM_SIZE];      // CPU address space; scratchpad 0x8300-0x83FF at 0x8000-0x80FF
extern uint8_t cart_bank2[CART_BANK_SIZE];  // second cartridge bank, index = address - 0x6000
extern uint8_t rom_protect[CPU_MEM_SIZE];   // non-zero: loaded ROM, CPU writes are ignored
extern int bank2_loaded;                    // an X line loaded cart_bank2
extern int bank2_selected;                  // the second bank answers reads at 0x6000-0x7FFF
extern uint8_t grom_mem[GROM_SIZE];
extern uint8_t vdp_ram[VDP_RAM_SIZE];
extern uint8_t cru_bits[CRU_BITS];          // CRU output bits, 0 or 1
extern uint8_t key_down[256];               // host keys by Windows virtual-key code, 1 while down

// Index in cpu_mem of a scratchpad byte at console address 0x8300-0x83FF.
constexpr uint32_t scratchpad_index(uint16_t console_address) {
  return 0x8000u + (console_address - 0x8300u);
}

// ---- Processor registers -------------------------------------------------------------------
extern uint16_t pc, wp, st, opcode;
extern uint16_t x_active;  // the step runs the target of an X instruction and must not fetch

// ---- Frame pacing and run counters ---------------------------------------------------------
// The frame timer (its own thread in a window run) writes these two; the emulation thread
// reads and resets them. Relaxed order is enough: a lost tick only costs one tick of accounting.
extern std::atomic<int> int_pending;
extern std::atomic<int> frames_since_draw;

extern int frames_drawn;
extern int tick_count;
extern long long instr_total;  // 64 bits: a run at full speed passes 2^31 steps in seconds
extern long long frame_instr;  // 64 bits: steps waiting for a frame that never comes go on counting
extern int pause_inactive;
extern uint8_t avi_recording;

// Set by VDP writes, sprite motion and the step; consumed by the frame pacing and the renderer.
extern int redraw_needed;
extern int palette_dirty;

// ---- Memory map ----------------------------------------------------------------------------
uint8_t read_cpu_byte(uint16_t address);
void write_cpu_byte(uint16_t address, uint8_t value);
uint16_t read_cpu_word(uint16_t address);
void write_cpu_word(uint16_t address, uint16_t value);

// Side-effect-free read for debuggers, traces and overlays: device ports (0x8400-0x9FFF)
// read as 0 and no counter moves; everything else reads as the CPU would see it.
uint8_t peek_cpu_byte(uint16_t address);
uint16_t peek_cpu_word(uint16_t address);

// Gives the machine state its power-on values (all memory cleared, CRU bits 1, keys up,
// counters 0, VDP status 7 = 1, the GROM write count 0, the VDP latch 0).
void machine_power_on();

// The console's reset without a power cycle (the Reset command, the QUIT keys): a level-0
// context switch through the reset vector (interrupt mask 0; R13-R15 of the new workspace get
// 0xFFFF, the old pc and st), the GROM write count and VDP latch back to 0, no interrupt
// pending. Memory, devices and the cartridge bank keep their state.
void console_reset();

// ---- GROM port -----------------------------------------------------------------------------
extern uint16_t grom_addr;
extern uint8_t grom_latch;
extern uint8_t grom_write_count;
uint8_t grom_read_byte(uint16_t address);
void grom_write_byte(uint16_t address, uint8_t value);

// ---- CRU bus, keyboard and joystick --------------------------------------------------------
void cru_write_bit(uint16_t bit, int value);
int cru_read_bit(uint16_t bit);
void joystick_patch();

// ---- Execution step ------------------------------------------------------------------------
void execute_step();
// Runs count steps, each exactly as a call of execute_step would run it; the loop itself
// stays in the core, so a headless run pays no call and no host test per step.
void execute_steps(long long count);
