// The processor against a plain reference model of the instruction set, written from the
// instruction definitions: operand resolution (source, then destination), the operation and
// the status rules, step by step (shifts one place at a time, CRU transfers one bit at a
// time). Every addressing-mode combination of the general instructions, with the same
// register on both sides among them, runs once per data set, so each handler the decode
// table holds for these words is executed and compared: memory, pc, wp, st and CRU bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "cpu_rig.h"

using namespace rig;

namespace {

// Everything the cases touch lies in plain RAM: code at >A000, workspace at >B000, operands
// at >C000-C1FF.
constexpr uint32_t AREA_FROM = 0xA000, AREA_TO = 0xD000;
constexpr uint16_t MODEL_WS = 0xB000;
constexpr uint16_t ST_L = 0x8000, ST_A = 0x4000, ST_E = 0x2000, ST_C = 0x1000, ST_O = 0x0800,
                   ST_P = 0x0400;

struct model {
  std::vector<uint8_t> m = std::vector<uint8_t>(0x10000);
  std::vector<uint8_t> cru = std::vector<uint8_t>(4096, 1);
  uint16_t pc = 0, wp = 0, st = 0;

  uint16_t rw(uint32_t a) {
    a &= 0xFFFE;
    return static_cast<uint16_t>(m[a] << 8 | m[a + 1]);
  }
  void ww(uint32_t a, uint32_t v) {
    a &= 0xFFFE;
    m[a] = static_cast<uint8_t>(v >> 8);
    m[a + 1] = static_cast<uint8_t>(v);
  }
  uint8_t rb(uint32_t a) { return m[a & 0xFFFF]; }
  void wb(uint32_t a, uint32_t v) { m[a & 0xFFFF] = static_cast<uint8_t>(v); }
  uint16_t reg(unsigned n) { return static_cast<uint16_t>(wp + 2 * n); }
  uint16_t fetch() {
    uint16_t w = rw(pc);
    pc = static_cast<uint16_t>(pc + 2);
    return w;
  }

  uint16_t resolve(unsigned mode, unsigned r, bool byte) {
    uint16_t R = reg(r);
    switch (mode) {
      case 0:
        return R;
      case 1:
        return rw(R);
      case 2: {
        uint16_t a = rw(pc);
        uint16_t b = r ? rw(R) : 0;
        pc = static_cast<uint16_t>(pc + 2);
        return static_cast<uint16_t>(a + b);
      }
      default: {
        uint16_t v = rw(R);
        ww(R, static_cast<uint16_t>(v + (byte ? 1 : 2)));
        return v;
      }
    }
  }

  void set(uint16_t bit, bool on) { st = static_cast<uint16_t>(on ? st | bit : st & ~bit); }
  void zero_compare(unsigned r, bool byte) {
    unsigned sign = byte ? 0x80 : 0x8000;
    set(ST_L, r != 0);
    set(ST_A, r != 0 && !(r & sign));
    set(ST_E, r == 0);
  }
  void parity(unsigned v) {
    int ones = 0;
    for (int i = 0; i < 8; i++) ones += (v >> i) & 1;
    set(ST_P, ones & 1);
  }
  void compare(unsigned x, unsigned y, bool byte) {
    unsigned width = byte ? 8 : 16;
    auto signed_of = [&](unsigned v) {
      return static_cast<int>(v) - ((v >> (width - 1)) & 1 ? (1 << width) : 0);
    };
    set(ST_L, x > y);
    set(ST_A, signed_of(x) > signed_of(y));
    set(ST_E, x == y);
  }
};

// The general two-operand instructions.
void model_two_operand(model& c, uint16_t op) {
  unsigned t = op >> 12;
  bool byte = t & 1;
  unsigned mask = byte ? 0xFF : 0xFFFF, sign = byte ? 0x80 : 0x8000;
  uint16_t sa = c.resolve((op >> 4) & 3, op & 0xF, byte);
  uint16_t da = c.resolve((op >> 10) & 3, (op >> 6) & 0xF, byte);
  unsigned s = byte ? c.rb(sa) : c.rw(sa);
  auto write = [&](unsigned v) { byte ? c.wb(da, v) : c.ww(da, v); };
  if (t == 12 || t == 13) {  // MOV, MOVB
    write(s);
    c.zero_compare(s, byte);
    if (byte) c.parity(s);
    return;
  }
  unsigned d = byte ? c.rb(da) : c.rw(da);
  unsigned r = 0;
  switch (t & ~1u) {
    case 4: r = d & ~s & mask; break;  // SZC
    case 6: r = (d - s) & mask; break;  // S
    case 8:                             // C
      c.compare(s, d, byte);
      if (byte) {
        c.parity(s);
        if ((c.st & ST_L) && sa == 0x8379) c.set(ST_E, true);
      }
      return;
    case 10: r = (s + d) & mask; break;  // A
    case 14: r = d | s; break;           // SOC
  }
  write(r);
  c.zero_compare(r, byte);
  if ((t & ~1u) == 10) {
    c.set(ST_C, r < d);
    c.set(ST_O, !((s ^ d) & sign) && ((r ^ d) & sign));
  } else if ((t & ~1u) == 6) {
    c.set(ST_C, r <= d);
    c.set(ST_O, ((s ^ d) & sign) && ((r ^ d) & sign));
  }
  if (byte) c.parity(r);
}

// COC, CZC, XOR, MPY, DIV.
void model_register_operand(model& c, uint16_t op) {
  unsigned d_reg = (op >> 6) & 0xF;
  unsigned kind = (op >> 10) & 0xF;  // 8 COC, 9 CZC, 10 XOR, 14 MPY, 15 DIV
  uint16_t sa = c.resolve((op >> 4) & 3, op & 0xF, false);
  uint16_t rd = c.reg(d_reg);
  if (kind <= 10) {
    unsigned s = c.rw(sa), d = c.rw(rd);
    if (kind == 8) c.set(ST_E, (s & d) == s);
    if (kind == 9) c.set(ST_E, (s & d) == 0);
    if (kind == 10) {
      c.ww(rd, s ^ d);
      c.zero_compare(s ^ d, false);
    }
    return;
  }
  uint32_t s = c.rw(sa), h = c.rw(rd);
  uint16_t rd2 = static_cast<uint16_t>(rd + 2);
  if (kind == 14) {
    uint32_t p = s * h;
    c.ww(rd, p >> 16);
    c.ww(rd2, p & 0xFFFF);
    return;
  }
  if (s <= h) {
    c.set(ST_O, true);
    return;
  }
  uint32_t n = h << 16 | c.rw(rd2);
  c.ww(rd, n / s);
  c.ww(rd2, n % s);
  c.set(ST_O, false);
}

// The single-operand instructions without a context switch or a nested step.
void model_single_operand(model& c, uint16_t op) {
  uint16_t a = c.resolve((op >> 4) & 3, op & 0xF, false);
  unsigned base = op & 0xFFC0;
  if (base == 0x0440) {  // B
    c.pc = a;
    return;
  }
  if (base == 0x0680) {  // BL
    c.ww(c.reg(11), c.pc);
    c.pc = a;
    return;
  }
  if (base == 0x04C0) {  // CLR
    c.ww(a, 0);
    return;
  }
  if (base == 0x0700) {  // SETO
    c.ww(a, 0xFFFF);
    return;
  }
  unsigned v = c.rw(a), r = 0;
  switch (base) {
    case 0x0500: r = (0x10000 - v) & 0xFFFF; break;             // NEG
    case 0x0540: r = ~v & 0xFFFF; break;                         // INV
    case 0x0580: r = (v + 1) & 0xFFFF; break;                    // INC
    case 0x05C0: r = (v + 2) & 0xFFFF; break;                    // INCT
    case 0x0600: r = (v - 1) & 0xFFFF; break;                    // DEC
    case 0x0640: r = (v - 2) & 0xFFFF; break;                    // DECT
    case 0x06C0: r = ((v & 0xFF) << 8) | (v >> 8); break;        // SWPB
    case 0x0740: r = (v & 0x8000) ? (0x10000 - v) & 0xFFFF : v;  // ABS
  }
  c.ww(a, r);
  switch (base) {
    case 0x0500:
      c.zero_compare(r, false);
      c.set(ST_O, v == 0x8000);
      break;
    case 0x0740:
      c.zero_compare(v, false);
      c.set(ST_O, v == 0x8000);
      break;
    case 0x0540: c.zero_compare(r, false); break;
    case 0x0580:
      c.zero_compare(r, false);
      c.set(ST_C, r == 0);
      c.set(ST_O, r == 0x8000);
      break;
    case 0x05C0:
      c.zero_compare(r, false);
      c.set(ST_C, r == 0 || r == 1);
      c.set(ST_O, r == 0x8000 || r == 0x8001);
      break;
    case 0x0600:
      c.zero_compare(r, false);
      c.set(ST_C, r != 0xFFFF);
      c.set(ST_O, r == 0x7FFF);
      break;
    case 0x0640:
      c.zero_compare(r, false);
      c.set(ST_C, r != 0xFFFE && r != 0xFFFF);
      c.set(ST_O, r == 0x7FFF || r == 0x7FFE);
      break;
  }
}

// SRA, SRL, SLA, SRC, one place per pass.
void model_shift(model& c, uint16_t op) {
  unsigned kind = (op >> 8) & 3;
  unsigned k = (op >> 4) & 0xF;
  uint16_t R = c.reg(op & 0xF);
  if (k == 0) {
    k = c.rw(c.wp) & 0xF;
    if (k == 0) k = 16;
  }
  unsigned v = c.rw(R), before = v, carry = 0;
  for (unsigned i = 0; i < k; i++) {
    switch (kind) {
      case 0: carry = v & 1; v = (v >> 1) | (before & 0x8000); break;
      case 1: carry = v & 1; v = v >> 1; break;
      case 2: carry = (v >> 15) & 1; v = (v << 1) & 0xFFFF; break;
      case 3: carry = v & 1; v = (v >> 1) | (carry << 15); break;
    }
  }
  c.ww(R, v);
  c.set(ST_C, carry);
  if (kind == 2) c.set(ST_O, (before ^ v) & 0x8000);
  c.zero_compare(v, false);
}

// LDCR and STCR; CRU input bits come from the machine's own CRU read.
void model_cru_transfer(model& c, uint16_t op) {
  bool store = op & 0x0400;
  unsigned n = (op >> 6) & 0xF;
  if (n == 0) n = 16;
  bool byte = n <= 8;
  uint16_t a = c.resolve((op >> 4) & 3, op & 0xF, byte);
  unsigned value = 0;
  if (!store) {
    value = byte ? c.rb(a) : c.rw(a);
    for (unsigned i = 0; i < n; i++) c.cru[((c.rw(c.reg(12)) >> 1) + i) & 0xFFF] = (value >> i) & 1;
  } else {
    for (unsigned i = 0; i < n; i++)
      if (cru_read_bit(m, static_cast<uint16_t>((c.rw(c.reg(12)) >> 1) + i)) == 1) value |= 1u << i;
    byte ? c.wb(a, value) : c.ww(a, value);
  }
  c.zero_compare(value, byte);
  if (byte) c.parity(value);
}

uint32_t lcg_state;
uint16_t next_random() {
  lcg_state = lcg_state * 1664525u + 1013904223u;
  return static_cast<uint16_t>(lcg_state >> 12);
}

// Runs the word with its two extension words on the machine and on the model from the same
// start, data set `seed`, and compares.
void compare_one(uint16_t op, uint16_t ext1, uint16_t ext2, unsigned seed,
                 void (*model_fn)(model&, uint16_t), bool registers_are_values) {
  static model c;
  lcg_state = seed * 7919u + op;
  std::fill(c.m.begin(), c.m.end(), 0);
  std::fill(c.cru.begin(), c.cru.end(), 1);
  for (uint32_t a = 0xC000; a < 0xC200; a++) c.m[a] = static_cast<uint8_t>(next_random());
  // Registers hold operand addresses (some odd) inside the data area; on odd data sets of a
  // word that uses no register as an address, arbitrary values.
  for (unsigned i = 0; i < 16; i++)
    c.ww(MODEL_WS + 2 * i, registers_are_values && (seed & 1)
                               ? next_random()
                               : 0xC000 + 0x10 * i + (i & 1) + (seed & 2 ? 0x100 : 0));
  c.ww(0xA000, op);
  c.ww(0xA002, ext1);
  c.ww(0xA004, ext2);
  c.pc = 0xA000;
  // Data sets 4 to 7 use an odd workspace pointer: word accesses to a register act on the
  // even word below its address, byte accesses on the odd byte itself.
  c.wp = static_cast<uint16_t>(MODEL_WS + (seed & 4 ? 1 : 0));
  c.st = static_cast<uint16_t>(next_random() & 0xFFF0);

  std::memcpy(m.mem.cpu_mem + AREA_FROM, c.m.data() + AREA_FROM, AREA_TO - AREA_FROM);
  std::memset(m.cru.cru_bits, 1, 4096);
  m.cpu.pc = c.pc;
  m.cpu.wp = c.wp;
  m.cpu.st = c.st;
  m.pacing.frame_instr = 0;
  execute_step(m);

  c.fetch();
  model_fn(c, op);

  SCOPED_TRACE(testing::Message() << std::hex << "word " << op << " ext " << ext1 << " "
                                  << ext2 << " data set " << seed);
  EXPECT_EQ(m.cpu.pc, c.pc);
  EXPECT_EQ(m.cpu.wp, c.wp);
  EXPECT_EQ(m.cpu.st, c.st);
  for (uint32_t a = AREA_FROM; a < AREA_TO; a++) {
    if (m.mem.cpu_mem[a] != c.m[a]) {
      ADD_FAILURE() << std::hex << "byte at " << a << ": " << int(m.mem.cpu_mem[a]) << ", model "
                    << int(c.m[a]);
      break;
    }
  }
  EXPECT_EQ(std::memcmp(m.cru.cru_bits, c.cru.data(), 4096), 0) << "CRU bits";
}

// The registers a field names: R0 (symbolic in mode 2), a pointer with an odd address, R3,
// R5; and the extension words: symbolic addresses in the data area, or an index.
constexpr unsigned REGS[] = {0, 1, 3, 5};
uint16_t ext_for(unsigned mode, unsigned r, int which) {
  if (mode != 2) return 0x1234;  // unused
  return r == 0 ? static_cast<uint16_t>(0xC181 + 0x20 * which) : 0x0040;
}

TEST(CpuConformanceModel, TwoOperandInstructionsInEveryModePair) {
  fresh_machine();
  for (unsigned t = 4; t < 16; t++)
    for (unsigned sm = 0; sm < 4; sm++)
      for (unsigned s : REGS)
        for (unsigned dm = 0; dm < 4; dm++)
          for (unsigned d : REGS)
            for (unsigned seed = 0; seed < 8; seed++) {
              uint16_t op = static_cast<uint16_t>(t << 12 | dm << 10 | d << 6 | sm << 4 | s);
              // The source's extension word comes first when it has one.
              uint16_t e1 = sm == 2 ? ext_for(sm, s, 0) : ext_for(dm, d, 1);
              uint16_t e2 = sm == 2 ? ext_for(dm, d, 1) : 0x1234;
              compare_one(op, e1, e2, seed, model_two_operand, sm == 0 && dm == 0);
              if (HasFailure()) return;
            }
}

TEST(CpuConformanceModel, RegisterOperandInstructionsInEveryMode) {
  fresh_machine();
  const uint16_t bases[] = {0x2000, 0x2400, 0x2800, 0x3800, 0x3C00};
  for (uint16_t base : bases)
    for (unsigned sm = 0; sm < 4; sm++)
      for (unsigned s : REGS)
        for (unsigned d : {0u, 1u, 3u, 5u, 14u})
          for (unsigned seed = 0; seed < 8; seed++) {
            uint16_t op = static_cast<uint16_t>(base | d << 6 | sm << 4 | s);
            compare_one(op, ext_for(sm, s, 0), 0x1234, seed, model_register_operand, sm == 0);
            if (HasFailure()) return;
          }
}

TEST(CpuConformanceModel, SingleOperandInstructionsInEveryMode) {
  fresh_machine();
  const uint16_t bases[] = {0x0440, 0x04C0, 0x0500, 0x0540, 0x0580, 0x05C0, 0x0600,
                            0x0640, 0x0680, 0x06C0, 0x0700, 0x0740};
  for (uint16_t base : bases)
    for (unsigned sm = 0; sm < 4; sm++)
      for (unsigned s : REGS)
        for (unsigned seed = 0; seed < 16; seed++) {
          uint16_t op = static_cast<uint16_t>(base | sm << 4 | s);
          compare_one(op, ext_for(sm, s, 0), 0x1234, seed, model_single_operand, sm == 0);
          if (HasFailure()) return;
        }
}

TEST(CpuConformanceModel, ShiftsForEveryCount) {
  fresh_machine();
  for (uint16_t base : {0x0800, 0x0900, 0x0A00, 0x0B00})
    for (unsigned k = 0; k < 16; k++)
      for (unsigned r : {0u, 1u, 3u})
        for (unsigned seed = 0; seed < 8; seed++) {
          uint16_t op = static_cast<uint16_t>(base | k << 4 | r);
          compare_one(op, 0, 0, seed, model_shift, true);
          if (HasFailure()) return;
        }
}

TEST(CpuConformanceModel, CruTransfersForEveryCountAndMode) {
  fresh_machine();
  for (uint16_t base : {0x3000, 0x3400})
    for (unsigned n = 0; n < 16; n++)
      for (unsigned sm = 0; sm < 4; sm++)
        for (unsigned s : REGS)
          for (unsigned seed = 0; seed < 8; seed++) {
            uint16_t op = static_cast<uint16_t>(base | n << 6 | sm << 4 | s);
            compare_one(op, ext_for(sm, s, 0), 0x1234, seed, model_cru_transfer, sm == 0);
            if (HasFailure()) return;
          }
}

}  // namespace
