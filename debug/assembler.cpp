// Two passes over the source: the first fixes every label's address (instruction sizes depend
// only on the operand syntax), the second evaluates the operands and emits the words.
#include "debug/assembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <sstream>

namespace {

// The form decides how many operands a mnemonic takes and where instruction() puts their bits, so
// a new mnemonic of a known form needs just a row in OPS.
enum class form {
  two_op,      // general source and destination: A, MOV, SZCB...
  reg_dest,    // general source, workspace register destination: COC, CZC, XOR, MPY, DIV
  xop,         // general source, XOP number 0-15
  cru_count,   // LDCR/STCR: general source, bit count 1-16 (16 is encoded 0)
  single,      // one general operand: B, CLR, INC...
  jump,        // word displacement from $+2
  cru_bit,     // SBO/SBZ/TB: signed displacement
  shift,       // register, count 0-15
  reg_imm,     // LI/AI/ANDI/ORI/CI: register, immediate word
  imm,         // LWPI/LIMI: immediate word
  reg,         // STWP/STST: register
  none,        // RTWP, IDLE...
};

// base is the opcode with its operand fields zero, so instruction() can OR modes, registers,
// counts and displacements into it.
struct op_def {
  const char* name;
  uint16_t base;
  form f;
};

// Names are upper case and compared whole, so the order of rows does not matter. NOP and RT are
// complete words without operands: >1000 is JMP with displacement 0, and >045B is B (>0440) with
// mode 1 (>10) and register 11 (>B), that is B *R11.
const op_def OPS[] = {
    {"SZC", 0x4000, form::two_op},    {"SZCB", 0x5000, form::two_op},
    {"S", 0x6000, form::two_op},      {"SB", 0x7000, form::two_op},
    {"C", 0x8000, form::two_op},      {"CB", 0x9000, form::two_op},
    {"A", 0xA000, form::two_op},      {"AB", 0xB000, form::two_op},
    {"MOV", 0xC000, form::two_op},    {"MOVB", 0xD000, form::two_op},
    {"SOC", 0xE000, form::two_op},    {"SOCB", 0xF000, form::two_op},
    {"COC", 0x2000, form::reg_dest},  {"CZC", 0x2400, form::reg_dest},
    {"XOR", 0x2800, form::reg_dest},  {"XOP", 0x2C00, form::xop},
    {"LDCR", 0x3000, form::cru_count}, {"STCR", 0x3400, form::cru_count},
    {"MPY", 0x3800, form::reg_dest},  {"DIV", 0x3C00, form::reg_dest},
    {"JMP", 0x1000, form::jump},      {"JLT", 0x1100, form::jump},
    {"JLE", 0x1200, form::jump},      {"JEQ", 0x1300, form::jump},
    {"JHE", 0x1400, form::jump},      {"JGT", 0x1500, form::jump},
    {"JNE", 0x1600, form::jump},      {"JNC", 0x1700, form::jump},
    {"JOC", 0x1800, form::jump},      {"JNO", 0x1900, form::jump},
    {"JL", 0x1A00, form::jump},       {"JH", 0x1B00, form::jump},
    {"JOP", 0x1C00, form::jump},      {"SBO", 0x1D00, form::cru_bit},
    {"SBZ", 0x1E00, form::cru_bit},   {"TB", 0x1F00, form::cru_bit},
    {"SRA", 0x0800, form::shift},     {"SRL", 0x0900, form::shift},
    {"SLA", 0x0A00, form::shift},     {"SRC", 0x0B00, form::shift},
    {"BLWP", 0x0400, form::single},   {"B", 0x0440, form::single},
    {"X", 0x0480, form::single},      {"CLR", 0x04C0, form::single},
    {"NEG", 0x0500, form::single},    {"INV", 0x0540, form::single},
    {"INC", 0x0580, form::single},    {"INCT", 0x05C0, form::single},
    {"DEC", 0x0600, form::single},    {"DECT", 0x0640, form::single},
    {"BL", 0x0680, form::single},     {"SWPB", 0x06C0, form::single},
    {"SETO", 0x0700, form::single},   {"ABS", 0x0740, form::single},
    {"LI", 0x0200, form::reg_imm},    {"AI", 0x0220, form::reg_imm},
    {"ANDI", 0x0240, form::reg_imm},  {"ORI", 0x0260, form::reg_imm},
    {"CI", 0x0280, form::reg_imm},    {"STWP", 0x02A0, form::reg},
    {"STST", 0x02C0, form::reg},      {"LWPI", 0x02E0, form::imm},
    {"LIMI", 0x0300, form::imm},      {"IDLE", 0x0340, form::none},
    {"RSET", 0x0360, form::none},     {"RTWP", 0x0380, form::none},
    {"CKON", 0x03A0, form::none},     {"CKOF", 0x03C0, form::none},
    {"LREX", 0x03E0, form::none},     {"NOP", 0x1000, form::none},
    {"RT", 0x045B, form::none},
};

// Expects a name already in upper case. Null means no such instruction; do_line() relies on that
// both to decide on word alignment and to report an unknown mnemonic.
const op_def* find_op(const std::string& upper) {
  for (const op_def& op : OPS)
    if (upper == op.name) return &op;
  return nullptr;
}

// Raised for an error on the current line; the line is abandoned and assembly goes on.
struct line_error {
  std::string message;
};

// The throw leaves any depth of the expression parser at once and ends in a catch in run() or, for
// AORG and BSS in pass 1, in do_line(). Being noreturn, it can also end a function that must
// return a value, as in primary().
[[noreturn]] void fail(const std::string& message) { throw line_error{message}; }

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper() is undefined for negative char values,
  // which bytes above 127 may be. The character tests below cast for the same reason.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Carriage return counts as blank, so source lines ending in CR LF parse like those ending in LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool is_symbol_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_symbol_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// Masks to 16 bits first, so a negative value prints as its word: -2 gives >FFFE.
std::string hex4(int64_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, ">%04X", static_cast<unsigned>(v & 0xFFFF));
  return buf;
}

// A register name R0-R15 in any case, or -1.
int register_name(const std::string& s) {
  // At most two digits can follow the R, so n stays below 100 and cannot overflow.
  if (s.size() < 2 || s.size() > 3 || (s[0] != 'R' && s[0] != 'r')) return -1;
  int n = 0;
  for (size_t i = 1; i < s.size(); i++) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
    n = n * 10 + (s[i] - '0');
  }
  // A leading zero is refused: R5 is a register, R05 is not.
  if (s.size() == 3 && s[1] == '0') return -1;
  return n <= 15 ? n : -1;
}

// An expression result. known is false when it rests on a symbol not yet defined in pass 1; v is
// then a placeholder computed with 0 for that symbol, and range checks that look at known skip it.
struct value {
  int64_t v = 0;
  bool known = true;
};

class assembler {
 public:
  // Keeps a reference to the caller's output and adds to it, so out must outlive the assembler.
  explicit assembler(asm_output& out) : out_(out) {}

  void run(const std::string& source) {
    split_lines(source);
    // Both passes run the same code over the same lines and start again from location 0. Symbols
    // and the values in fixed_ carry over from the first pass to the second.
    for (pass_ = 1; pass_ <= 2; pass_++) {
      loc_ = 0;
      wrapped_ = false;
      for (line_no_ = 1; line_no_ <= static_cast<int>(lines_.size()); line_no_++) {
        emitted_.clear();
        line_start_ = loc_;
        label_value_ = -1;
        bool stop = false;
        try {
          stop = do_line(lines_[line_no_ - 1]);
        } catch (const line_error& e) {
          // Errors thrown in pass 1 are dropped, since many come from symbols not yet defined and
          // real ones are thrown again in pass 2. Errors that pass 2 would not repeat, such as
          // duplicate symbols, are pushed to out_.errors directly in pass 1.
          if (pass_ == 2) error(e.message);
        }
        // Runs even after an error, so a bad line still appears in the listing with whatever bytes
        // it emitted before failing.
        if (pass_ == 2) list_line(lines_[line_no_ - 1]);
        // END stops both passes at the same line, so the text below it neither defines symbols nor
        // gets listed.
        if (stop) break;
      }
    }
  }

 private:
  asm_output& out_;
  std::vector<std::string> lines_;
  int pass_ = 1;
  int line_no_ = 0;
  // Wider than 16 bits so that a program filling the last byte can leave it at 0x10000, which
  // emit_byte() then recognises as past the end.
  uint32_t loc_ = 0;        // location counter; may reach 0x10000 at the very end
  uint32_t here_ = 0;       // value of $: the address of the current statement
  uint32_t line_start_ = 0;
  // Set once the overflow error has been raised, so that a long run past the end reports it once
  // and not on each line.
  bool wrapped_ = false;
  std::map<std::string, int> defined_line_;  // pass 1: where each symbol was defined
  struct fixed_value {
    value v;
    bool syntax_error = false;
  };
  // Keyed by line number, which is the same in both passes.
  std::map<int, fixed_value> fixed_;  // AORG/BSS values fixed by the first pass
  std::vector<std::pair<uint32_t, uint8_t>> emitted_;  // bytes of the current line (listing)
  int64_t label_value_ = -1;  // the value of the label the current line defines (listing)

  void error(const std::string& message) { out_.errors.push_back({line_no_, message}); }

  void split_lines(const std::string& source) {
    std::string line;
    std::istringstream in(source);
    while (std::getline(in, line)) lines_.push_back(line);
  }

  // ---- Line fields --------------------------------------------------------------------------

  struct fields {
    std::string label, mnemonic, operands;
  };

  static size_t skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && is_blank(s[i])) i++;
    return i;
  }

  // Moves i past the word through the reference, so the caller carries on from where it ended. The
  // result is empty when i already stands at a blank, a semicolon or the end.
  static std::string word_at(const std::string& s, size_t& i) {
    size_t b = i;
    while (i < s.size() && !is_blank(s[i]) && s[i] != ';') i++;
    return s.substr(b, i - b);
  }

  // A word in column 1 is a label with or without a colon. An indented word is a label only if it
  // ends in a colon: "  LOOP: DEC R1" has the label LOOP, while in "  DEC R1" the position is put
  // back and DEC is read again as the mnemonic.
  static fields split_fields(const std::string& s) {
    fields f;
    size_t i = 0;
    // An asterisk in column 1 makes the whole line a comment; elsewhere it can start an operand
    // such as *R1.
    if (s.empty() || s[0] == '*') return f;
    if (!is_blank(s[0]) && s[0] != ';') {
      f.label = word_at(s, i);
    } else {
      i = skip_blanks(s, i);
      size_t save = i;
      std::string first = word_at(s, i);
      if (first.size() > 1 && first.back() == ':')
        f.label = first;
      else
        i = save;
    }
    if (!f.label.empty() && f.label.back() == ':') f.label.pop_back();
    i = skip_blanks(s, i);
    if (i >= s.size() || s[i] == ';') return f;
    f.mnemonic = word_at(s, i);
    i = skip_blanks(s, i);
    // The operand field: up to the first blank or semicolon outside quotes; blanks right
    // after a comma continue the field.
    bool quoted = false;
    while (i < s.size()) {
      char c = s[i];
      // A doubled quote inside a string flips this twice, so the text after it still counts as
      // quoted.
      if (c == '\'') quoted = !quoted;
      if (!quoted && c == ';') break;
      if (!quoted && is_blank(c)) {
        // "R1, R2" is gathered as "R1,R2". A blank after anything but a comma ends the field, and
        // the rest of the line is treated as a remark.
        if (!f.operands.empty() && f.operands.back() == ',') {
          i = skip_blanks(s, i);
          continue;
        }
        break;
      }
      f.operands += c;
      i++;
    }
    return f;
  }

  // Splits the operand field at commas outside quotes and parentheses.
  static std::vector<std::string> split_operands(const std::string& s) {
    std::vector<std::string> parts;
    // An empty field gives no operands at all, not one empty one, so expect_count() sees 0 for a
    // bare RTWP.
    if (s.empty()) return parts;
    std::string cur;
    int depth = 0;
    bool quoted = false;
    for (char c : s) {
      if (c == '\'') quoted = !quoted;
      if (!quoted && c == '(') depth++;
      if (!quoted && c == ')') depth--;
      if (!quoted && depth == 0 && c == ',') {
        parts.push_back(cur);
        cur.clear();
        continue;
      }
      cur += c;
    }
    // Pushed even when empty: "R1," gives two operands, and the second then fails as missing.
    parts.push_back(cur);
    return parts;
  }

  // ---- Expressions -------------------------------------------------------------------------

  struct parser {
    // Recursive descent over one operand: sum() calls product(), which calls unary(), which calls
    // primary(), so * and / bind tighter than + and -, and a sign tighter than both. The cursor i
    // moves forward through s and is shared by all levels.
    assembler& a;
    const std::string& s;
    size_t i = 0;
    int depth = 0;  // nesting of parentheses and unary signs, bounded for deep input

    void nest() {
      // Every parenthesis or sign costs a level of recursion, so the limit keeps a long run of
      // them from exhausting the stack. Callers lower depth again on the way out; after a throw
      // the parser is discarded.
      if (++depth > 64) fail("expression nested too deeply: '" + s.substr(0, 40) + "...'");
    }

    // Gives 0 at the end of the text, which matches no operator and so ends the loops in sum() and
    // product().
    char peek() const { return i < s.size() ? s[i] : 0; }

    value parse() {
      if (s.empty()) fail("missing operand");
      value v = sum();
      // Whatever primary() and the operator loops could not use is an error, so "5)" fails here
      // instead of being read as 5.
      if (i < s.size()) fail("unexpected '" + s.substr(i) + "' in expression '" + s + "'");
      return v;
    }
    value sum() {
      // The loop makes equal operators group from the left: 7-2-1 is (7-2)-1 = 4.
      value v = product();
      while (peek() == '+' || peek() == '-') {
        char op = s[i++];
        value r = product();
        v.v = op == '+' ? v.v + r.v : v.v - r.v;
        v.known = v.known && r.known;
        // Keeps the low 32 bits and reads them as signed, so >7FFFFFFF+1 becomes -2147483648 and
        // long sums cannot overflow the 64-bit value.
        v.v &= 0xFFFFFFFFLL;
        v.v = static_cast<int32_t>(v.v);
      }
      return v;
    }
    value product() {
      value v = unary();
      while (peek() == '*' || peek() == '/') {
        char op = s[i++];
        value r = unary();
        v.known = v.known && r.known;
        if (op == '*') {
          // Wraps to 32 bits like the sums; unsigned, so no overflow on the way.
          v.v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.v) * static_cast<uint64_t>(r.v)));
        } else if (r.v == 0) {
          // An undefined symbol counts as 0 in pass 1, so a zero divisor is an error only when it
          // is known; otherwise 0 stands in for the quotient until pass 2.
          if (r.known) fail("division by zero");
          v.v = 0;
        } else {
          // C++ division truncates toward zero: -7/2 gives -3.
          v.v /= r.v;
        }
      }
      return v;
    }
    value unary() {
      if (peek() == '-' || peek() == '+') {
        bool minus = s[i++] == '-';
        nest();
        value v = unary();
        depth--;
        if (minus) v.v = -v.v;
        return v;
      }
      return primary();
    }
    value primary() {
      char c = peek();
      if (c == '(') {
        i++;
        nest();
        value v = sum();
        depth--;
        if (peek() != ')') fail("missing ')' in expression '" + s + "'");
        i++;
        return v;
      }
      if (c == '$') {
        i++;
        // $ is the start of the statement, not the byte being emitted, so DATA $,$ stores the same
        // address twice.
        return {static_cast<int64_t>(a.here_), true};
      }
      if (c == '>') {
        i++;
        return digits(16, "hexadecimal number");
      }
      if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        return digits(16, "hexadecimal number");
      }
      if (std::isdigit(static_cast<unsigned char>(c))) return digits(10, "number");
      if (c == '\'') {
        i++;
        // Packs the characters high byte first: 'AB' is 65 * 256 + 66 = 16706, or >4142, and a
        // single 'A' is 65. A doubled quote stands for one quote character.
        int64_t v = 0;
        int n = 0;
        while (true) {
          if (i >= s.size()) fail("missing closing quote in '" + s + "'");
          if (s[i] == '\'') {
            if (i + 1 < s.size() && s[i + 1] == '\'') {
              i++;
            } else {
              i++;
              break;
            }
          }
          // Characters past the second are only counted, so a long string cannot overflow v and is
          // refused by the length test below.
          if (n < 2) v = v * 256 + static_cast<uint8_t>(s[i]);
          i++;
          n++;
        }
        if (n < 1 || n > 2) fail("a character constant holds one or two characters: " + s);
        return {v, true};
      }
      if (is_symbol_start(c)) {
        size_t b = i;
        while (i < s.size() && is_symbol_char(s[i])) i++;
        return a.symbol_value(s.substr(b, i - b));
      }
      if (!c) fail("expression '" + s + "' ends too soon");
      fail(std::string("unexpected '") + c + "' in expression '" + s + "'");
    }
    value digits(int base, const char* what) {
      size_t b = i;
      int64_t v = 0;
      // Accepts hex digits even for a decimal number; 12AB stops at the A through the test against
      // base and is then refused as a bad number, not read as 12.
      while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
        char c = s[i];
        int d = std::isdigit(static_cast<unsigned char>(c))
                    ? c - '0'
                    : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        if (d >= base) break;
        v = v * base + d;
        // Tested after each digit, so v never comes near the 64-bit limit however long the number
        // is.
        if (v > 0xFFFFFFFFLL) fail(std::string(what) + " too large in '" + s + "'");
        i++;
      }
      if (i == b) fail(std::string("bad ") + what + " in '" + s + "'");
      // A letter, digit, underscore or dot right after the number makes it invalid, so 12_3 does
      // not parse as 12 with something left over.
      if (i < s.size() && is_symbol_char(s[i])) fail(std::string("bad ") + what + " in '" + s + "'");
      return {v, true};
    }
  };

  // Register names count as plain numbers in expressions, so R3 gives 3. An undefined name is
  // tolerated in pass 1 and becomes an error in pass 2, when the labels have been collected.
  value symbol_value(const std::string& name) {
    auto it = out_.symbols.find(name);
    if (it != out_.symbols.end()) return {it->second, true};
    int r = register_name(name);
    if (r >= 0) return {r, true};
    if (pass_ == 2) fail("undefined symbol '" + name + "'");
    return {0, false};
  }

  value eval(const std::string& s) {
    parser p{*this, s};
    return p.parse();
  }

  // A value that must fit in 16 bits (either as signed or as unsigned).
  uint16_t word_value(const std::string& s) {
    value v = eval(s);
    // Both -1 and >FFFF are accepted and give the same word.
    if (v.v < -32768 || v.v > 0xFFFF) fail("value " + std::to_string(v.v) + " does not fit in 16 bits");
    return static_cast<uint16_t>(v.v);
  }

  // A number in [lo, hi], what names it in the message.
  int small_value(const std::string& s, int lo, int hi, const char* what) {
    value v = eval(s);
    // Returns the lower limit for an unknown value, so pass 1 can go on and emit a word of the
    // right size.
    if (!v.known) return lo;
    if (v.v < lo || v.v > hi)
      fail(std::string(what) + " must be " + std::to_string(lo) + " to " + std::to_string(hi) +
           ", not " + std::to_string(v.v));
    return static_cast<int>(v.v);
  }

  int register_operand(const std::string& s) {
    if (s.empty()) fail("missing register");
    // Catches names such as R16 early, to give a clearer message than an undefined symbol. Any
    // other expression worth 0 to 15 is accepted, so a register can be named through EQU or
    // written as a bare number.
    bool looks_like_register = s.size() > 1 && (s[0] == 'R' || s[0] == 'r') &&
                               s.find_first_not_of("0123456789", 1) == std::string::npos;
    if (looks_like_register && register_name(s) < 0 && !out_.symbols.count(s))
      fail("expected a register R0-R15, not '" + s + "'");
    value v = eval(s);
    if (!v.known) return 0;
    if (v.v < 0 || v.v > 15) fail("expected a register R0-R15, not '" + s + "'");
    return static_cast<int>(v.v);
  }

  // ---- General operands -------------------------------------------------------------------

  struct general {
    // The mode number goes straight into the instruction's two-bit mode field, so these values
    // must not be renumbered.
    int mode = 0;  // 0 Rn, 1 *Rn, 2 @addr / @addr(Rn), 3 *Rn+
    int reg = 0;
    std::string address;  // mode 2: the address expression
  };

  general general_operand(const std::string& s) {
    general g;
    if (s.empty()) fail("missing operand");
    if (s[0] == '*') {
      std::string r = s.substr(1);
      // The plus sign is taken off first, since the expression parser would expect an operand
      // after it.
      if (!r.empty() && r.back() == '+') {
        g.mode = 3;
        r.pop_back();
      } else {
        g.mode = 1;
      }
      g.reg = register_operand(r);
      return g;
    }
    if (s[0] == '@') {
      g.mode = 2;
      std::string e = s.substr(1);
      // A trailing "(Rn)" after an operand is the index register; a parenthesised group
      // after an operator (or alone) is part of the expression.
      if (!e.empty() && e.back() == ')') {
        int depth = 0;
        size_t open = std::string::npos;
        // Searches backwards for the parenthesis that matches the last one. In @TAB(R2) it stands
        // after the B, so R2 is the index and TAB the address; in @TAB+(2) it follows an operator,
        // so the whole text stays the address.
        for (size_t k = e.size(); k-- > 0;) {
          if (e[k] == ')') depth++;
          if (e[k] == '(' && --depth == 0) {
            open = k;
            break;
          }
        }
        if (open != std::string::npos && open > 0 && std::string("+-*/(").find(e[open - 1]) == std::string::npos) {
          g.reg = register_operand(e.substr(open + 1, e.size() - open - 2));
          // Mode 2 with register 0 encodes @addr without an index, so R0 cannot be told apart from
          // none. The test waits for pass 2 because register_operand() returns 0 for an unknown
          // value in pass 1.
          if (g.reg == 0 && pass_ == 2) fail("R0 cannot be an index register");
          e = e.substr(0, open);
        }
      }
      if (e.empty()) fail("missing address after '@'");
      g.address = e;
      return g;
    }
    g.reg = register_operand(s);
    return g;
  }

  int extension_size(const general& g) const { return g.mode == 2 ? 2 : 0; }

  void emit_extension(const general& g) {
    // The address word follows the opcode word, so this must be called after the opcode is
    // emitted, and for the source before the destination.
    if (g.mode == 2) emit_word(word_value(g.address));
  }

  // ---- Output -----------------------------------------------------------------------------

  void emit_byte(uint8_t b) {
    if (loc_ > 0xFFFF) {
      if (!wrapped_) {
        wrapped_ = true;
        // The first overflow abandons its line with an error; later bytes are dropped silently
        // until an AORG or the next pass clears wrapped_.
        fail("code runs past >FFFF");
      }
      return;
    }
    // Pass 1 just advances the location counter. Only pass 2 fills the image, its bounds and the
    // bytes for the listing.
    if (pass_ == 2) {
      // Records the error without throwing, so the newer byte replaces the older one and the rest
      // of the line is still emitted.
      if (out_.written[loc_]) error("address " + hex4(loc_) + " is assembled twice");
      out_.image[loc_] = b;
      out_.written[loc_] = 1;
      if (loc_ < out_.lowest) out_.lowest = loc_;
      if (loc_ > out_.highest) out_.highest = loc_;
      emitted_.push_back({loc_, b});
    }
    loc_++;
  }

  void emit_word(uint16_t w) {
    // High byte first, matching the order in which asm_output::word() puts a word together.
    emit_byte(static_cast<uint8_t>(w >> 8));
    emit_byte(static_cast<uint8_t>(w));
  }

  void align() {
    // Moves over the odd byte without writing it, so it does not count as assembled.
    if (loc_ & 1) loc_++;
  }

  void define(const std::string& name, int64_t v) {
    if (!is_symbol_start(name[0])) fail("bad label '" + name + "'");
    for (char c : name)
      if (!is_symbol_char(c)) fail("bad label '" + name + "'");
    if (register_name(name) >= 0) fail("'" + name + "' is a register name and cannot be a label");
    // Symbols hold 16 bits: a label at the very end, 0x10000, becomes 0, and EQU -1 becomes >FFFF.
    uint16_t value16 = static_cast<uint16_t>(v);
    if (pass_ == 1) {
      auto it = defined_line_.find(name);
      if (it != defined_line_.end()) {
        out_.errors.push_back({line_no_, "symbol '" + name + "' already defined on line " +
                                             std::to_string(it->second)});
        // The first definition stays in force; the error is stored here directly because pass 2
        // passes over the duplicate silently.
        return;
      }
      defined_line_[name] = line_no_;
      out_.symbols[name] = value16;
      return;
    }
    auto it = defined_line_.find(name);
    if (it != defined_line_.end() && it->second != line_no_) return;  // the duplicate, reported
    // An EQU whose value was unknown in pass 1 has no entry in defined_line_ and gets its first
    // value here, so lines below it can use it.
    out_.symbols[name] = value16;
    label_value_ = value16;
  }

  void expect_count(const std::vector<std::string>& ops, size_t n, const std::string& mnemonic) {
    if (ops.size() != n) {
      std::string want = n == 0 ? "no operands" : n == 1 ? "one operand" : "two operands";
      fail(mnemonic + " takes " + want + ", not " + std::to_string(ops.size()));
    }
  }

  // Assembles one line; true at END.
  bool do_line(const std::string& text) {
    fields f = split_fields(text);
    std::string m = upper(f.mnemonic);
    here_ = loc_;
    if (m.empty()) {
      // A label alone on its line takes the location as it is, odd or even; aligning is left to
      // the statement that follows.
      if (!f.label.empty()) define(f.label, loc_);
      return false;
    }
    if (m == "EQU") {
      if (f.label.empty()) fail("EQU needs a label");
      // EQU neither aligns nor moves the location counter, so it may stand between BYTE lines
      // without leaving a gap.
      value v = eval(f.operands);
      if (v.known) define(f.label, v.v);
      else if (pass_ == 2) fail("undefined symbol in EQU");
      return false;
    }
    std::vector<std::string> ops = split_operands(f.operands);
    if (m == "AORG" || m == "BSS") {
      // The location counter must be known in the first pass: the value is fixed there and
      // reused in the second.
      fixed_value fv;
      if (pass_ == 1) {
        try {
          fv.v = eval(f.operands);
          if (!fv.v.known) out_.errors.push_back({line_no_, m + " needs a value defined above it"});
        } catch (const line_error&) {
          fv.v.known = false;
          fv.syntax_error = true;
        }
        fixed_[line_no_] = fv;
      } else {
        fv = fixed_[line_no_];
        // Evaluating the same text again throws the error that pass 1 caught and put aside, this
        // time where run() records it.
        if (fv.syntax_error) eval(f.operands);  // reports the error
      }
      // An unknown value has already been reported in pass 1, so both passes ignore the statement
      // and leave the location unchanged.
      if (!fv.v.known) return false;
      expect_count(ops, 1, m);
      int64_t v = fv.v.v;
      if (m == "AORG") {
        if (v < 0 || v > 0xFFFF) fail("AORG address " + std::to_string(v) + " out of range");
        loc_ = static_cast<uint32_t>(v);
        // The label, $ and the address in the listing all refer to the new location, not to the
        // one before AORG.
        here_ = line_start_ = loc_;
        wrapped_ = false;
        if (!f.label.empty()) define(f.label, loc_);
      } else {
        // The sum may equal 0x10000: at >FFF0, BSS 16 reserves exactly up to the last byte, while
        // BSS 17 fails.
        if (v < 0 || loc_ + v > 0x10000) fail("BSS size " + std::to_string(v) + " out of range");
        // Defined before the location moves, so the label names the first reserved byte.
        if (!f.label.empty()) define(f.label, loc_);
        loc_ += static_cast<uint32_t>(v);
      }
      return false;
    }
    // Aligning comes before here_ and the label are set, so both give the even address of the
    // word. After one BYTE at >6000, a labelled DATA is placed at >6002 and its label is >6002.
    if (m == "DATA" || m == "EVEN" || find_op(m)) align();
    here_ = loc_;
    line_start_ = loc_;
    if (!f.label.empty()) define(f.label, loc_);

    // These emit nothing, though a label on them is still defined. EVEN has already done its work
    // in align() above.
    if (m == "DEF" || m == "REF" || m == "IDT" || m == "TITL" || m == "PAGE" || m == "LIST" ||
        m == "UNL" || m == "EVEN")
      return false;
    if (m == "END") {
      // Evaluated in pass 2 only, so the entry address may name a label from anywhere in the
      // program.
      if (!f.operands.empty() && pass_ == 2) out_.entry = word_value(f.operands);
      return true;
    }
    if (m == "DATA" || m == "BYTE") {
      if (ops.empty()) fail(m + " needs at least one value");
      for (const std::string& o : ops) {
        if (m == "DATA") {
          emit_word(word_value(o));
        } else {
          value v = eval(o);
          // Signed and unsigned forms are both allowed: -1 and 255 both emit >FF.
          if (v.v < -128 || v.v > 255) fail("value " + std::to_string(v.v) + " does not fit in a byte");
          emit_byte(static_cast<uint8_t>(v.v));
        }
      }
      return false;
    }
    if (m == "TEXT") {
      const std::string& s = f.operands;
      if (s.size() < 2 || s.front() != '\'' || s.back() != '\'')
        fail("TEXT takes one quoted string, like 'HELLO'");
      // Runs between the outer quotes. A doubled quote emits one quote byte, so 'IT''S' gives four
      // bytes; a quote paired only with the closing one is refused as stray.
      for (size_t k = 1; k + 1 < s.size(); k++) {
        if (s[k] == '\'') {
          if (s[k + 1] != '\'' || k + 2 >= s.size()) fail("stray quote in TEXT " + s);
          k++;
        }
        emit_byte(static_cast<uint8_t>(s[k]));
      }
      return false;
    }
    const op_def* op = find_op(m);
    // Quotes the mnemonic as it was typed, not the upper-case copy used for the lookup.
    if (!op) fail("unknown mnemonic '" + f.mnemonic + "'");
    instruction(*op, ops, m);
    return false;
  }

  void instruction(const op_def& op, const std::vector<std::string>& ops, const std::string& m) {
    switch (op.f) {
      case form::two_op: {
        expect_count(ops, 2, m);
        general s = general_operand(ops[0]), d = general_operand(ops[1]);
        // For MOV *R1+,R2 this is >C000, destination mode 0, register 2 << 6 = >80, source mode 3
        // << 4 = >30 and register 1, together >C0B1.
        emit_word(static_cast<uint16_t>(op.base | d.mode << 10 | d.reg << 6 | s.mode << 4 | s.reg));
        emit_extension(s);
        emit_extension(d);
        break;
      }
      case form::reg_dest:
      case form::xop:
      case form::cru_count: {
        expect_count(ops, 2, m);
        general s = general_operand(ops[0]);
        int n;
        if (op.f == form::reg_dest)
          n = register_operand(ops[1]);
        else if (op.f == form::xop)
          n = small_value(ops[1], 0, 15, "XOP number");
        else
          n = small_value(ops[1], 1, 16, "bit count") & 15;
        // The second operand sits in bits 6 to 9 in all three forms: LDCR R1,8 is >3000 | >200 | 1
        // = >3201.
        emit_word(static_cast<uint16_t>(op.base | n << 6 | s.mode << 4 | s.reg));
        emit_extension(s);
        break;
      }
      case form::single: {
        expect_count(ops, 1, m);
        general s = general_operand(ops[0]);
        // CLR @>8300 is >04C0 with mode 2 << 4 = >20, so >04E0, and >8300 follows as the address
        // word.
        emit_word(static_cast<uint16_t>(op.base | s.mode << 4 | s.reg));
        emit_extension(s);
        break;
      }
      case form::jump: {
        expect_count(ops, 1, m);
        value t = eval(ops[0]);
        int64_t disp = 0;
        if (t.known) {
          if (t.v < 0 || t.v > 0xFFFF) fail("jump target " + std::to_string(t.v) + " out of range");
          if (t.v & 1) fail("jump target " + hex4(t.v) + " is odd");
          // The displacement wraps with the program counter.
          int64_t delta = ((t.v - (here_ + 2)) & 0xFFFF);
          // Turns the 16-bit difference into a signed one. A jump at >6000 to itself has the
          // difference >6000 - >6002 = >FFFE, which becomes -2 and gives displacement -1, encoded
          // as >FF.
          if (delta >= 0x8000) delta -= 0x10000;
          disp = delta / 2;
          if (disp < -128 || disp > 127)
            fail("jump target " + hex4(t.v) + " out of range (" + std::to_string(disp) +
                 " words from $+2, the limit is -128 to 127)");
        }
        emit_word(static_cast<uint16_t>(op.base | (disp & 0xFF)));
        break;
      }
      case form::cru_bit: {
        expect_count(ops, 1, m);
        // A 16-bit form of a negative displacement (>FFFF for -1) is accepted too.
        value v = eval(ops[0]);
        // Maps >FF80 to >FFFF onto -128 to -1, so the range test below sees one form for both
        // spellings.
        if (v.v >= 0xFF80 && v.v <= 0xFFFF) v.v -= 0x10000;
        if (v.known && (v.v < -128 || v.v > 127))
          fail("CRU displacement must be -128 to 127, not " + std::to_string(v.v));
        int d = static_cast<int>(v.v);
        emit_word(static_cast<uint16_t>(op.base | (d & 0xFF)));
        break;
      }
      case form::shift: {
        expect_count(ops, 2, m);
        int r = register_operand(ops[0]);
        int n = small_value(ops[1], 0, 15, "shift count");
        // SLA R3,2 is >0A00 | >20 | 3 = >0A23.
        emit_word(static_cast<uint16_t>(op.base | n << 4 | r));
        break;
      }
      case form::reg_imm: {
        expect_count(ops, 2, m);
        int r = register_operand(ops[0]);
        // Evaluated before the first word is emitted, so an immediate that does not fit leaves no
        // lone opcode word behind.
        uint16_t v = word_value(ops[1]);
        emit_word(static_cast<uint16_t>(op.base | r));
        emit_word(v);
        break;
      }
      case form::imm: {
        expect_count(ops, 1, m);
        uint16_t v = word_value(ops[0]);
        emit_word(op.base);
        emit_word(v);
        break;
      }
      case form::reg: {
        expect_count(ops, 1, m);
        emit_word(static_cast<uint16_t>(op.base | register_operand(ops[0])));
        break;
      }
      case form::none:
        expect_count(ops, 0, m);
        emit_word(op.base);
        break;
    }
  }

  // ---- Listing ------------------------------------------------------------------------------

  void list_line(const std::string& text) {
    std::string src = text;
    if (!src.empty() && src.back() == '\r') src.pop_back();
    char buf[64];
    size_t k = 0;
    bool first = true;
    // Prints at least one row, so lines without bytes are listed too. Further rows hold the
    // remaining bytes, and only the first carries the source text.
    do {
      std::string words;
      uint32_t at = k < emitted_.size() ? emitted_[k].first : line_start_;
      // Six bytes make three groups of four digits with two blanks, exactly the 14 columns of the
      // format below. A jump in the addresses starts a new row, so each row's address holds for
      // all its bytes.
      for (int n = 0; n < 6 && k < emitted_.size(); n++, k++) {
        if (n && emitted_[k].first != emitted_[k - 1].first + 1) break;
        std::snprintf(buf, sizeof buf, "%02X", emitted_[k].second);
        if (n && !(n & 1)) words += ' ';
        words += buf;
      }
      // A line that emits nothing shows the value of the label it defines (an EQU's value,
      // the address of a label alone or on BSS), so that the listing names every symbol.
      bool show_addr = !words.empty() || (first && label_value_ >= 0);
      if (words.empty() && label_value_ >= 0) at = static_cast<uint32_t>(label_value_);
      // The + 1 skips the > that hex4() puts first.
      std::snprintf(buf, sizeof buf, "%5d  %s  %-14s  ", line_no_,
                    show_addr ? hex4(at).c_str() + 1 : "    ", words.c_str());
      out_.listing += buf;
      if (first) out_.listing += src;
      out_.listing += '\n';
      first = false;
    } while (k < emitted_.size());
  }
};

}  // namespace

std::string asm_output::bytes(uint32_t from, uint32_t to) const {
  // to is exclusive and may be 0x10000 to include the last byte; larger values are cut to that,
  // and an empty or reversed range gives an empty string.
  if (to > 0x10000) to = 0x10000;
  if (from >= to) return {};
  return std::string(image.begin() + from, image.begin() + to);
}

uint16_t asm_output::word(uint16_t address) const {
  // Drops the low bit, so >6001 reads the word at >6000, and address + 1 never goes beyond >FFFF.
  address &= 0xFFFE;
  return static_cast<uint16_t>(image[address] << 8 | image[address + 1]);
}

// One line per error in the form file:line: message, and an empty text when there were none.
std::string asm_output::error_text(const std::string& file_name) const {
  std::string text;
  for (const asm_error& e : errors)
    text += file_name + ":" + std::to_string(e.line) + ": " + e.message + "\n";
  return text;
}

// Clears whatever out held before. On failure it returns false, but the image, symbols and listing
// built so far stay in out beside the errors.
bool assemble(const std::string& source, asm_output& out) {
  out = asm_output();
  assembler a(out);
  a.run(source);
  // Errors stored in pass 1 come before those of pass 2, so they are sorted by line; the stable
  // sort keeps the order found within one line.
  std::stable_sort(out.errors.begin(), out.errors.end(),
                   [](const asm_error& x, const asm_error& y) { return x.line < y.line; });
  return out.errors.empty();
}
