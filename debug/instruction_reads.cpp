#include "debug/instruction_reads.h"

#include "core/machine.h"

namespace {
// The instruction being looked at: its workspace, where its next extension word lies, and
// the one register an auto-increment has changed so far (a later operand sees the new value).
struct looker {
  machine& m;
  instruction_reads& out;
  uint16_t wp;
  uint16_t ext;
  int changed_reg = -1;
  uint16_t changed_value = 0;

  uint16_t reg_address(unsigned n) const { return static_cast<uint16_t>(wp + 2 * n); }

  uint16_t word_at(uint16_t a) {
    a &= 0xFFFE;
    if (changed_reg >= 0 && a == (reg_address(static_cast<unsigned>(changed_reg)) & 0xFFFE))
      return changed_value;
    return peek_cpu_word(m, a);
  }

  void read(uint16_t a, int size) {
    if (out.count == instruction_reads::MAX) return;
    out.address[out.count] = size == 2 ? static_cast<uint16_t>(a & 0xFFFE) : a;
    out.size[out.count] = static_cast<uint8_t>(size);
    out.count++;
  }

  // A register read as a word.
  uint16_t reg(unsigned n) {
    read(reg_address(n), 2);
    return word_at(reg_address(n));
  }

  uint16_t extension() {
    uint16_t w = peek_cpu_word(m, ext);
    ext = static_cast<uint16_t>(ext + 2);
    return w;
  }

  // The effective address of a general operand (mode field t, register r), with the
  // register reads it takes. Register mode gives the register's own address.
  uint16_t resolve(unsigned t, unsigned r, bool byte) {
    switch (t) {
      case 0: return reg_address(r);
      case 1: return reg(r);
      case 2: {
        uint16_t base = extension();
        if (r == 0) return base;
        return static_cast<uint16_t>(base + reg(r));
      }
      default: {
        uint16_t v = reg(r);
        changed_reg = static_cast<int>(r);
        changed_value = static_cast<uint16_t>(v + (byte ? 1 : 2));
        return v;
      }
    }
  }

  // The operand's own read at its effective address; its value, for a word.
  uint16_t operand(uint16_t a, bool byte) {
    read(a, byte ? 1 : 2);
    return byte ? 0 : word_at(a);
  }
};
}  // namespace

void find_instruction_reads(machine& m, uint16_t op, uint16_t ext_at, instruction_reads& out) {
  out.count = 0;
  looker l{m, out, m.cpu.wp, ext_at};
  const unsigned t = op >> 12;
  const unsigned ts = (op >> 4) & 3, s = op & 0xF;
  const unsigned td = (op >> 10) & 3, d = (op >> 6) & 0xF;

  if (t >= 4) {  // SZC, S, C, A, MOV, SOC and their byte forms
    const bool byte = t & 1;
    const bool mov = (t >> 1) == 6;
    uint16_t sa = l.resolve(ts, s, byte);
    uint16_t da = l.resolve(td, d, byte);
    l.operand(sa, byte);
    if (!mov) l.operand(da, byte);
    return;
  }
  if (t == 3 || t == 2) {
    const unsigned k = (op >> 10) & 3;
    if (t == 3 && k <= 1) {  // LDCR, STCR
      const unsigned n = d;
      const bool byte = n >= 1 && n <= 8;
      uint16_t a = l.resolve(ts, s, byte);
      if (k == 0) l.operand(a, byte);
      l.reg(12);
      return;
    }
    if (t == 2 && k == 3) {  // XOP: the operand's address goes to R11, unread
      l.resolve(ts, s, false);
      l.read(static_cast<uint16_t>(0x0040 + 4 * d), 2);
      l.read(static_cast<uint16_t>(0x0042 + 4 * d), 2);
      return;
    }
    // COC, CZC, XOR, MPY, DIV: a general source, register d the second operand.
    uint16_t a = l.resolve(ts, s, false);
    uint16_t source = l.operand(a, false);
    uint16_t high = l.reg(d);
    const bool div = t == 3 && k == 3;
    // DIV reads the low word only when the quotient fits.
    if (div && source > high) l.read(static_cast<uint16_t>(l.reg_address(d) + 2), 2);
    return;
  }
  const unsigned n = (op >> 8) & 0xF;
  if (t == 1) {
    if (n >= 13) l.reg(12);  // SBO, SBZ, TB
    return;
  }
  if (n >= 8 && n <= 11) {  // shifts: a count of 0 comes from R0
    if (((op >> 4) & 0xF) == 0) l.reg(0);
    l.reg(s);
    return;
  }
  const unsigned sub = (op >> 5) & 7;
  if (n == 2) {
    if (sub >= 1 && sub <= 4) l.reg(s);  // AI, ANDI, ORI, CI
    return;
  }
  if (n == 3) {
    if (sub == 4) {  // RTWP
      l.read(l.reg_address(15), 2);
      l.read(l.reg_address(14), 2);
      l.read(l.reg_address(13), 2);
    }
    return;
  }
  if (n < 4 || n > 7) return;  // illegal words read nothing
  const unsigned single = (n - 4) * 4 + ((op >> 6) & 3);
  enum { BLWP, B, X, CLR, NEG, INV, INC, INCT, DEC, DECT, BL, SWPB, SETO, ABS };
  if (single > ABS) return;
  uint16_t a = l.resolve(ts, s, false);
  switch (single) {
    case BLWP:
      l.read(a, 2);
      l.read(static_cast<uint16_t>(a + 2), 2);
      break;
    case B: case BL: case CLR: case SETO: break;
    default: l.operand(a, false); break;  // X reads the word it runs
  }
}
