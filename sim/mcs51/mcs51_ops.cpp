// The instruction set: one small handler per operation, one table from opcode
// to handler, and the length and cycle tables of this controller's core.
//
// Registers the core uses implicitly (A, B, PSW, SP, DPTR) are read and written
// in the core's SFR storage directly; every SFR named by an operand (direct
// address or bit address) goes through Cpu::read_sfr / Cpu::write_sfr, so a
// read-modify-write or bit instruction writes the final byte through the path.
#include "mcs51_internal.h"

namespace mcs51 {

namespace {

using Handler = Exec::Handler;

// ---- register file access ------------------------------------------------

uint8_t& acc(Cpu& c) { return Exec::sfr(c, sfr::ACC); }
uint8_t& psw(Cpu& c) { return Exec::sfr(c, sfr::PSW); }

// Handlers that change A implicitly call this so the parity flag follows A. The parity of the new
// value (1 for an odd number of set bits, e.g. 0x07 gives 1) is ORed into bit 0, where the 8051
// keeps P, after the old P is cleared.
void set_a(Cpu& c, uint8_t value) {
  acc(c) = value;
  psw(c) = static_cast<uint8_t>((psw(c) & ~kP) | __builtin_parity(value));
}

// PSW bits 4 and 3 pick the register bank, so the base is 0x00, 0x08, 0x10 or 0x18; with PSW =
// 0x10 (bank 2), R3 is IRAM 0x13. Callers keep n in 0..7 with op & 7 or op & 1, and the byte is
// reached directly in state(), not through read_iram.
uint8_t& reg(Cpu& c, int n) { return c.state().iram[(psw(c) & 0x18) + n]; }

bool carry(Cpu& c) { return psw(c) & kCY; }

void set_flag(Cpu& c, uint8_t flag, bool on) {
  psw(c) = static_cast<uint8_t>(on ? psw(c) | flag : psw(c) & ~flag);
}

// Direct addresses below 0x80 are lower internal RAM; 0x80 and up always name an SFR, so the upper
// 128 bytes of IRAM are reached here only through @Ri.
uint8_t read_direct(Cpu& c, uint8_t addr) {
  return addr < 0x80 ? c.read_iram(addr) : c.read_sfr(addr);
}

void write_direct(Cpu& c, uint8_t addr, uint8_t value) {
  if (addr < 0x80) {
    c.write_iram(addr, value);
  } else {
    c.write_sfr(addr, value);
  }
}

// Bit addresses 0x00-0x7F live in IRAM 0x20-0x2F, 0x80-0xFF in the SFRs whose
// address is a multiple of 8.
uint8_t bit_byte(uint8_t bit) {
  // Examples: bit 0x13 is bit 3 of IRAM 0x22, and bit 0xD7 is bit 7 of SFR 0xD0.
  return bit < 0x80 ? static_cast<uint8_t>(0x20 + (bit >> 3)) : bit & 0xF8;
}

bool read_bit(Cpu& c, uint8_t bit) { return (read_direct(c, bit_byte(bit)) >> (bit & 7)) & 1; }

// Reads the byte holding `bit` once and writes it back with the bit set to
// what `change` makes of its old value.
template <typename Change>
void modify_bit(Cpu& c, uint8_t bit, Change change) {
  uint8_t addr = bit_byte(bit);
  uint8_t mask = static_cast<uint8_t>(1 << (bit & 7));
  uint8_t byte = read_direct(c, addr);
  // The byte is written back even when the bit keeps its value, so an SFR's write path always sees
  // exactly one write.
  write_direct(c, addr,
               static_cast<uint8_t>(change((byte & mask) != 0) ? byte | mask : byte & ~mask));
}

void write_bit(Cpu& c, uint8_t bit, bool value) {
  modify_bit(c, bit, [value](bool) { return value; });
}

// Bit 0 of DPS selects which of the two data pointers DPTR means. Every DPTR handler here goes
// through these two accessors, so all of them follow the selection.
uint8_t& dptr_low(Cpu& c) {
  return Exec::sfr(c, (Exec::sfr(c, sfr::DPS) & 1) ? sfr::DPL1 : sfr::DPL0);
}
uint8_t& dptr_high(Cpu& c) {
  return Exec::sfr(c, (Exec::sfr(c, sfr::DPS) & 1) ? sfr::DPH1 : sfr::DPH0);
}
uint16_t dptr(Cpu& c) { return static_cast<uint16_t>(dptr_high(c) << 8 | dptr_low(c)); }

// The offset is signed and added to pc, which at this point holds the address after the
// instruction (the value call pushes as its return address). SJMP at 0x0100 with rel 0xFE has pc
// 0x0102 and lands at 0x0100.
void jump_relative(Cpu& c, uint8_t rel) {
  c.state().pc = static_cast<uint16_t>(c.state().pc + static_cast<int8_t>(rel));
}

uint8_t op1(Cpu& c) { return Exec::operand1(c); }
uint8_t op2(Cpu& c) { return Exec::operand2(c); }

// ---- operand modes of the regular rows (low nibble 4..F) -----------------

enum Mode { kImm, kDir, kInd, kReg };

// The opcode's low bits choose the operand: #data and direct use operand byte 1, @Ri takes Ri from
// bit 0 (0x26 is @R0, 0x27 is @R1), and Rn takes n from bits 2..0 (0x2D is R5).
template <int M>
uint8_t source(Cpu& c, uint8_t op) {
  if constexpr (M == kImm) return op1(c);
  if constexpr (M == kDir) return read_direct(c, op1(c));
  if constexpr (M == kInd) return c.read_iram(reg(c, op & 1));
  return reg(c, op & 7);
}

// kImm has no destination, so nothing is written for it.
template <int M>
void store(Cpu& c, uint8_t op, uint8_t value) {
  if constexpr (M == kDir) write_direct(c, op1(c), value);
  if constexpr (M == kInd) c.write_iram(reg(c, op & 1), value);
  if constexpr (M == kReg) reg(c, op & 7) = value;
}

// ---- arithmetic ------------------------------------------------------------

void add(Cpu& c, uint8_t value, int carry_in) {
  uint8_t a = acc(c);
  int sum = a + value + carry_in;
  set_flag(c, kCY, sum > 0xFF);
  set_flag(c, kAC, (a & 0x0F) + (value & 0x0F) + carry_in > 0x0F);
  set_flag(c, kOV, ((a ^ sum) & (value ^ sum) & 0x80) != 0);
  set_a(c, static_cast<uint8_t>(sum));
}

// CY is a borrow into bit 7 and AC a borrow from bit 4. OV is set when the operands differ in sign
// and the result's sign differs from A: 0x80 - 0x01 with CY clear gives 0x7F, OV=1, AC=1, CY=0.
void subtract_with_borrow(Cpu& c, uint8_t value) {
  uint8_t a = acc(c);
  // The old CY is the borrow in; it is captured before set_flag overwrites it.
  int borrow = carry(c);
  int diff = a - value - borrow;
  set_flag(c, kCY, diff < 0);
  set_flag(c, kAC, (a & 0x0F) - (value & 0x0F) - borrow < 0);
  set_flag(c, kOV, ((a ^ value) & (a ^ diff) & 0x80) != 0);
  set_a(c, static_cast<uint8_t>(diff));
}

template <int M>
void op_add(Cpu& c, uint8_t op) {
  add(c, source<M>(c, op), 0);
}
template <int M>
void op_addc(Cpu& c, uint8_t op) {
  // carry(c) is evaluated as an argument, before add changes CY.
  add(c, source<M>(c, op), carry(c));
}
template <int M>
void op_subb(Cpu& c, uint8_t op) {
  subtract_with_borrow(c, source<M>(c, op));
}
template <int M>
void op_orl_a(Cpu& c, uint8_t op) {
  // The logical operations on A change only A and, through set_a, P; CY, AC and OV keep their
  // values.
  set_a(c, acc(c) | source<M>(c, op));
}
template <int M>
void op_anl_a(Cpu& c, uint8_t op) {
  set_a(c, acc(c) & source<M>(c, op));
}
template <int M>
void op_xrl_a(Cpu& c, uint8_t op) {
  set_a(c, acc(c) ^ source<M>(c, op));
}
template <int M>
void op_mov_a(Cpu& c, uint8_t op) {
  set_a(c, source<M>(c, op));
}

// Read and write use the same mode, so an SFR operand is read once and the result goes back
// through write_sfr. 0xFF wraps to 0x00, and no flags change.
template <int M>
void op_inc(Cpu& c, uint8_t op) {
  store<M>(c, op, static_cast<uint8_t>(source<M>(c, op) + 1));
}
template <int M>
void op_dec(Cpu& c, uint8_t op) {
  store<M>(c, op, static_cast<uint8_t>(source<M>(c, op) - 1));
}
// INC A and DEC A do not fit the mode templates; they go through set_a so P follows, and no other
// flag changes.
void op_inc_a(Cpu& c, uint8_t) { set_a(c, static_cast<uint8_t>(acc(c) + 1)); }
void op_dec_a(Cpu& c, uint8_t) { set_a(c, static_cast<uint8_t>(acc(c) - 1)); }

// Logic on a direct byte: ORL/ANL/XRL direct,A and direct,#data.
enum Logic { kOrl, kAnl, kXrl };

// Immediate selects operand byte 2 (#data) as the value, otherwise A. The address is always
// operand 1, and the direct byte is read once and written once. No flags change.
template <int Kind, bool Immediate>
void op_logic_direct(Cpu& c, uint8_t) {
  uint8_t addr = op1(c);
  uint8_t value = Immediate ? op2(c) : acc(c);
  uint8_t old = read_direct(c, addr);
  uint8_t result = Kind == kOrl ? old | value : Kind == kAnl ? old & value : old ^ value;
  write_direct(c, addr, result);
}

// The 16-bit product is split with the high byte in B and the low byte in A. OV is set when the
// high byte is nonzero, and CY is always cleared: 0x50 * 0xA0 = 0x3200 gives B=0x32, A=0x00, OV=1.
void op_mul(Cpu& c, uint8_t) {
  unsigned product = acc(c) * Exec::sfr(c, sfr::B);
  Exec::sfr(c, sfr::B) = static_cast<uint8_t>(product >> 8);
  set_a(c, static_cast<uint8_t>(product));
  set_flag(c, kCY, false);
  set_flag(c, kOV, product > 0xFF);
}

// The quotient goes to A and the remainder to B, and CY is cleared: 0xFB / 0x12 gives A=0x0D,
// B=0x11.
void op_div(Cpu& c, uint8_t) {
  uint8_t divisor = Exec::sfr(c, sfr::B);
  set_flag(c, kCY, false);
  set_flag(c, kOV, divisor == 0);
  if (divisor == 0) return;  // A and B keep their values
  uint8_t a = acc(c);
  Exec::sfr(c, sfr::B) = static_cast<uint8_t>(a % divisor);
  set_a(c, static_cast<uint8_t>(a / divisor));
}

// Adjusts A after a BCD addition. A low nibble above 9 or AC set adds 6; then a high nibble above
// 9 or a carry (old or new) adds 0x60. CY is only ever set here, never cleared. After 0x38 + 0x49
// = 0x81 with AC=1: 0x81 + 6 = 0x87, the high nibble is 8 and CY is clear, so A = 0x87.
void op_da(Cpu& c, uint8_t) {
  unsigned a = acc(c);
  bool cy = carry(c);
  if ((a & 0x0F) > 9 || (psw(c) & kAC)) {
    a += 0x06;
    if (a > 0xFF) cy = true;
    // Masking keeps the high-nibble test on the wrapped byte; the second step is truncated by the
    // cast in set_a.
    a &= 0xFF;
  }
  if ((a >> 4) > 9 || cy) {
    a += 0x60;
    if (a > 0xFF) cy = true;
  }
  set_flag(c, kCY, cy);
  set_a(c, static_cast<uint8_t>(a));
}

// ---- accumulator -----------------------------------------------------------

void op_rr(Cpu& c, uint8_t) {
  uint8_t a = acc(c);
  set_a(c, static_cast<uint8_t>(a >> 1 | a << 7));
}
void op_rl(Cpu& c, uint8_t) {
  uint8_t a = acc(c);
  set_a(c, static_cast<uint8_t>(a << 1 | a >> 7));
}
// The bit shifted out is saved before A changes, and the old CY enters the vacated bit. Only
// afterwards is CY replaced, so A=0x01 with CY=1 gives A=0x80, CY=1.
void op_rrc(Cpu& c, uint8_t) {
  uint8_t a = acc(c);
  bool out = a & 1;
  set_a(c, static_cast<uint8_t>(a >> 1 | (carry(c) ? 0x80 : 0)));
  set_flag(c, kCY, out);
}
void op_rlc(Cpu& c, uint8_t) {
  uint8_t a = acc(c);
  bool out = a & 0x80;
  set_a(c, static_cast<uint8_t>(a << 1 | (carry(c) ? 1 : 0)));
  set_flag(c, kCY, out);
}
// Exchanges the nibbles: 0x3C becomes 0xC3.
void op_swap(Cpu& c, uint8_t) {
  uint8_t a = acc(c);
  set_a(c, static_cast<uint8_t>(a << 4 | a >> 4));
}
void op_clr_a(Cpu& c, uint8_t) { set_a(c, 0); }
void op_cpl_a(Cpu& c, uint8_t) { set_a(c, static_cast<uint8_t>(~acc(c))); }

// The operand is read before A is stored over it, then A takes the old operand value. For a direct
// SFR this makes one read and one write through the SFR path.
template <int M>
void op_xch(Cpu& c, uint8_t op) {
  uint8_t other = source<M>(c, op);
  store<M>(c, op, acc(c));
  set_a(c, other);
}

// Only the low nibbles are exchanged: A=0x36 and @R0=0x75 become A=0x35 and @R0=0x76.
void op_xchd(Cpu& c, uint8_t op) {
  uint8_t addr = reg(c, op & 1);
  uint8_t mem = c.read_iram(addr);
  uint8_t a = acc(c);
  c.write_iram(addr, static_cast<uint8_t>((mem & 0xF0) | (a & 0x0F)));
  set_a(c, static_cast<uint8_t>((a & 0xF0) | (mem & 0x0F)));
}

// ---- moves -------------------------------------------------------------------

// MOV destination,source for the regular rows; Dst/Src are operand modes.
template <int Dst, int Src>
void op_mov(Cpu& c, uint8_t op) {
  // MOV direct,#data keeps the address in operand 1 and the data in operand 2, so its source is
  // taken from op2. Every other pair reads through source<> or operand 1, as in MOV Rn,#data or
  // MOV @Ri,direct.
  uint8_t value;
  if constexpr (Src == kDir && Dst != kDir)
    value = read_direct(c, op1(c));
  else if constexpr (Src == kImm && Dst == kDir)
    value = op2(c);
  else
    value = source<Src>(c, op);
  store<Dst>(c, op, value);
}

void op_mov_direct_a(Cpu& c, uint8_t) { write_direct(c, op1(c), acc(c)); }
void op_mov_ind_a(Cpu& c, uint8_t op) { c.write_iram(reg(c, op & 1), acc(c)); }
void op_mov_reg_a(Cpu& c, uint8_t op) { reg(c, op & 7) = acc(c); }

// MOV direct,direct encodes the source first.
void op_mov_direct_direct(Cpu& c, uint8_t) { write_direct(c, op2(c), read_direct(c, op1(c))); }

// The high byte comes first in the instruction; both bytes go into whichever DPTR DPS selects.
void op_mov_dptr(Cpu& c, uint8_t) {
  dptr_high(c) = op1(c);
  dptr_low(c) = op2(c);
}

// Increments as a 16-bit value across both halves: 0x00FF becomes 0x0100 and 0xFFFF wraps to
// 0x0000. No flags change.
void op_inc_dptr(Cpu& c, uint8_t) {
  uint16_t value = static_cast<uint16_t>(dptr(c) + 1);
  dptr_high(c) = static_cast<uint8_t>(value >> 8);
  dptr_low(c) = static_cast<uint8_t>(value);
}

// The 16-bit sum wraps: A=0x10 with DPTR=0xFFF8 reads code address 0x0008.
void op_movc_dptr(Cpu& c, uint8_t) {
  set_a(c, Exec::read_code(c, static_cast<uint16_t>(acc(c) + dptr(c))));
}
void op_movc_pc(Cpu& c, uint8_t) {
  // pc here is the address after the one-byte MOVC, so A=0 reads the byte that follows it.
  set_a(c, Exec::read_code(c, static_cast<uint16_t>(acc(c) + c.state().pc)));
}

// MOVX: CKCON.MD stretches every external access by MD cycles.
void stretch(Cpu& c) { Exec::add_cycles(c, Exec::sfr(c, sfr::CKCON) & 0x07); }
// MOVX @Ri takes MPAGE as the high byte and R0 or R1 as the low byte: MPAGE=0x7F with R1=0x40
// gives 0x7F40.
uint16_t paged(Cpu& c, uint8_t op) {
  return static_cast<uint16_t>(Exec::sfr(c, sfr::MPAGE) << 8 | reg(c, op & 1));
}
void op_movx_a_dptr(Cpu& c, uint8_t) {
  // The stretch of CKCON bits 2..0 comes on top of the 2 cycles in the cycle table, so CKCON.MD=1
  // makes each of these MOVX forms cost 3 cycles.
  stretch(c);
  set_a(c, c.read_xdata(dptr(c)));
}
void op_movx_a_ind(Cpu& c, uint8_t op) {
  stretch(c);
  set_a(c, c.read_xdata(paged(c, op)));
}
void op_movx_dptr_a(Cpu& c, uint8_t) {
  stretch(c);
  c.write_xdata(dptr(c), acc(c));
}
void op_movx_ind_a(Cpu& c, uint8_t op) {
  stretch(c);
  c.write_xdata(paged(c, op), acc(c));
}

// PUSH increments SP before it reads the operand: `PUSH SP` stores the new SP.
void op_push(Cpu& c, uint8_t) {
  // grow_stack increments SP before anything is written, so SP=0x07 stores the pushed byte at IRAM
  // 0x08.
  uint8_t sp = Exec::grow_stack(c);
  c.write_iram(sp, read_direct(c, op1(c)));
}
// pop reads at SP and decrements before write_direct runs, so POP SP leaves SP holding the popped
// byte.
void op_pop(Cpu& c, uint8_t) { write_direct(c, op1(c), Exec::pop(c)); }

// ---- bits --------------------------------------------------------------------

void op_clr_c(Cpu& c, uint8_t) { set_flag(c, kCY, false); }
void op_setb_c(Cpu& c, uint8_t) { set_flag(c, kCY, true); }
void op_cpl_c(Cpu& c, uint8_t) { set_flag(c, kCY, !carry(c)); }
void op_clr_bit(Cpu& c, uint8_t) { write_bit(c, op1(c), false); }
void op_setb_bit(Cpu& c, uint8_t) { write_bit(c, op1(c), true); }
void op_cpl_bit(Cpu& c, uint8_t) {
  // CPL bit reads its byte once and writes it once, like CLR and SETB through write_bit.
  modify_bit(c, op1(c), [](bool old) { return !old; });
}
void op_mov_c_bit(Cpu& c, uint8_t) { set_flag(c, kCY, read_bit(c, op1(c))); }
void op_mov_bit_c(Cpu& c, uint8_t) { write_bit(c, op1(c), carry(c)); }
void op_orl_c(Cpu& c, uint8_t) { set_flag(c, kCY, carry(c) || read_bit(c, op1(c))); }
// The complemented bit is used only in the test; the addressed bit itself keeps its value.
void op_orl_c_not(Cpu& c, uint8_t) { set_flag(c, kCY, carry(c) || !read_bit(c, op1(c))); }
void op_anl_c(Cpu& c, uint8_t) { set_flag(c, kCY, carry(c) && read_bit(c, op1(c))); }
void op_anl_c_not(Cpu& c, uint8_t) { set_flag(c, kCY, carry(c) && !read_bit(c, op1(c))); }

// ---- jumps and calls -------------------------------------------------------

void op_nop(Cpu&, uint8_t) {}
// Only reports the fault; no register or memory changes here.
void op_illegal(Cpu& c, uint8_t) { c.report_fault("illegal opcode 0xA5"); }

// The low byte is pushed first, so the high byte is on top of the stack, the order op_ret pops in.
// With SP=0x07 the low byte goes to 0x08, the high byte to 0x09, and SP ends at 0x09.
void call(Cpu& c, uint16_t target) {
  uint16_t ret = c.state().pc;
  Exec::push(c, static_cast<uint8_t>(ret & 0xFF));
  Exec::push(c, static_cast<uint8_t>(ret >> 8));
  c.state().pc = target;
}

uint16_t absolute_target(Cpu& c, uint8_t op) {
  return static_cast<uint16_t>((c.state().pc & 0xF800) | (op & 0xE0) << 3 | op1(c));
}

void op_ajmp(Cpu& c, uint8_t op) { c.state().pc = absolute_target(c, op); }
void op_acall(Cpu& c, uint8_t op) { call(c, absolute_target(c, op)); }
void op_ljmp(Cpu& c, uint8_t) { c.state().pc = static_cast<uint16_t>(op1(c) << 8 | op2(c)); }
void op_lcall(Cpu& c, uint8_t) { call(c, static_cast<uint16_t>(op1(c) << 8 | op2(c))); }
void op_ret(Cpu& c, uint8_t) {
  uint8_t high = Exec::pop(c);
  uint8_t low = Exec::pop(c);
  c.state().pc = static_cast<uint16_t>(high << 8 | low);
}
void op_reti(Cpu& c, uint8_t) { Exec::return_from_interrupt(c); }
// The 16-bit sum wraps; A, DPTR and the flags keep their values.
void op_jmp_a_dptr(Cpu& c, uint8_t) { c.state().pc = static_cast<uint16_t>(acc(c) + dptr(c)); }
void op_sjmp(Cpu& c, uint8_t) { jump_relative(c, op1(c)); }

void op_jc(Cpu& c, uint8_t) {
  if (carry(c)) jump_relative(c, op1(c));
}
void op_jnc(Cpu& c, uint8_t) {
  if (!carry(c)) jump_relative(c, op1(c));
}
void op_jz(Cpu& c, uint8_t) {
  if (acc(c) == 0) jump_relative(c, op1(c));
}
void op_jnz(Cpu& c, uint8_t) {
  if (acc(c) != 0) jump_relative(c, op1(c));
}
// The bit address is operand 1 and the offset operand 2.
void op_jb(Cpu& c, uint8_t) {
  if (read_bit(c, op1(c))) jump_relative(c, op2(c));
}
void op_jnb(Cpu& c, uint8_t) {
  if (!read_bit(c, op1(c))) jump_relative(c, op2(c));
}
// JBC reads the byte once and writes it back only when the bit was set.
void op_jbc(Cpu& c, uint8_t) {
  uint8_t addr = bit_byte(op1(c));
  uint8_t mask = static_cast<uint8_t>(1 << (op1(c) & 7));
  uint8_t byte = read_direct(c, addr);
  // A clear bit means no write and no jump.
  if (!(byte & mask)) return;
  write_direct(c, addr, static_cast<uint8_t>(byte & ~mask));
  jump_relative(c, op2(c));
}

// CY is the unsigned "less than", set whether or not the jump is taken: A=0x05 compared with 0x10
// gives CY=1 and jumps. The offset is always operand 2, the last byte of every three-byte CJNE.
void compare_and_jump(Cpu& c, uint8_t left, uint8_t right) {
  set_flag(c, kCY, left < right);
  if (left != right) jump_relative(c, op2(c));
}
void op_cjne_a_imm(Cpu& c, uint8_t) { compare_and_jump(c, acc(c), op1(c)); }
void op_cjne_a_dir(Cpu& c, uint8_t) { compare_and_jump(c, acc(c), read_direct(c, op1(c))); }
void op_cjne_ind(Cpu& c, uint8_t op) { compare_and_jump(c, c.read_iram(reg(c, op & 1)), op1(c)); }
void op_cjne_reg(Cpu& c, uint8_t op) { compare_and_jump(c, reg(c, op & 7), op1(c)); }

void op_djnz_reg(Cpu& c, uint8_t op) {
  // Decrements in place without touching flags: 0x01 becomes 0 and falls through, while 0x00 wraps
  // to 0xFF and jumps.
  if (--reg(c, op & 7) != 0) jump_relative(c, op1(c));
}
void op_djnz_dir(Cpu& c, uint8_t) {
  // The direct byte is read once and written once before the test, so an SFR operand sees one read
  // and one write.
  uint8_t value = static_cast<uint8_t>(read_direct(c, op1(c)) - 1);
  write_direct(c, op1(c), value);
  if (value != 0) jump_relative(c, op2(c));
}

// ---- tables ------------------------------------------------------------------

// Fills the regular part of a row (low nibble 4..F) from one template per mode.
template <template <int> class Op>
constexpr void fill_row(std::array<Handler, 256>& t, int row, bool with_immediate) {
  // Rows follow the regular layout: x4 is #data, x5 direct, x6/x7 @R0/@R1, and x8-xF R0-R7.
  // with_immediate false leaves x4 for the caller to fill.
  if (with_immediate) t[row | 0x4] = Op<kImm>::fn;
  t[row | 0x5] = Op<kDir>::fn;
  t[row | 0x6] = t[row | 0x7] = Op<kInd>::fn;
  for (int r = 8; r < 16; ++r) t[row | r] = Op<kReg>::fn;
}

// Wraps each handler template in a class template so fill_row can take it as a template template
// parameter, which a function template cannot be.
#define KODRIK_MODE_OP(name, handler)         \
  template <int M>                            \
  struct name {                               \
    static constexpr Handler fn = handler<M>; \
  };
KODRIK_MODE_OP(Add, op_add)
KODRIK_MODE_OP(Addc, op_addc)
KODRIK_MODE_OP(Subb, op_subb)
KODRIK_MODE_OP(Orl, op_orl_a)
KODRIK_MODE_OP(Anl, op_anl_a)
KODRIK_MODE_OP(Xrl, op_xrl_a)
KODRIK_MODE_OP(MovA, op_mov_a)
KODRIK_MODE_OP(Inc, op_inc)
KODRIK_MODE_OP(Dec, op_dec)
KODRIK_MODE_OP(Xch, op_xch)
#undef KODRIK_MODE_OP

constexpr std::array<Handler, 256> make_handlers() {
  // Entries start null and are assigned in order: AJMP/ACALL first, then the regular rows, then
  // the single opcodes; entries never assigned stay null.
  std::array<Handler, 256> t{};
  // AJMP sits at every opcode whose low five bits are 0x01 and ACALL at 0x11, eight of each; the
  // top three bits supply address bits 10..8.
  for (int row = 0; row < 256; row += 0x20) {
    t[row | 0x01] = op_ajmp;
    t[row | 0x11] = op_acall;
  }
  fill_row<Inc>(t, 0x00, false);
  // INC A and DEC A take the x4 slots that fill_row skipped.
  t[0x04] = op_inc_a;
  fill_row<Dec>(t, 0x10, false);
  t[0x14] = op_dec_a;
  fill_row<Add>(t, 0x20, true);
  fill_row<Addc>(t, 0x30, true);
  fill_row<Orl>(t, 0x40, true);
  fill_row<Anl>(t, 0x50, true);
  fill_row<Xrl>(t, 0x60, true);
  fill_row<Subb>(t, 0x90, true);
  fill_row<Xch>(t, 0xC0, false);
  fill_row<MovA>(t, 0xE0, false);

  // 0xE4 in the MOV A row is CLR A, so MOV A,#data lives in row 0x70 instead.
  t[0x74] = op_mov_a<kImm>;
  t[0x75] = op_mov<kDir, kImm>;
  t[0x76] = t[0x77] = op_mov<kInd, kImm>;
  t[0x85] = op_mov_direct_direct;
  t[0x86] = t[0x87] = op_mov<kDir, kInd>;
  t[0xA6] = t[0xA7] = op_mov<kInd, kDir>;
  t[0xF5] = op_mov_direct_a;
  t[0xF6] = t[0xF7] = op_mov_ind_a;
  for (int r = 0; r < 8; ++r) {
    t[0x78 + r] = op_mov<kReg, kImm>;
    t[0x88 + r] = op_mov<kDir, kReg>;
    t[0xA8 + r] = op_mov<kReg, kDir>;
    t[0xB8 + r] = op_cjne_reg;
    t[0xD8 + r] = op_djnz_reg;
    t[0xF8 + r] = op_mov_reg_a;
  }

  t[0x00] = op_nop;
  t[0x02] = op_ljmp;
  t[0x03] = op_rr;
  t[0x10] = op_jbc;
  t[0x12] = op_lcall;
  t[0x13] = op_rrc;
  t[0x20] = op_jb;
  t[0x22] = op_ret;
  t[0x23] = op_rl;
  t[0x30] = op_jnb;
  t[0x32] = op_reti;
  t[0x33] = op_rlc;
  t[0x40] = op_jc;
  t[0x42] = op_logic_direct<kOrl, false>;
  t[0x43] = op_logic_direct<kOrl, true>;
  t[0x50] = op_jnc;
  t[0x52] = op_logic_direct<kAnl, false>;
  t[0x53] = op_logic_direct<kAnl, true>;
  t[0x60] = op_jz;
  t[0x62] = op_logic_direct<kXrl, false>;
  t[0x63] = op_logic_direct<kXrl, true>;
  t[0x70] = op_jnz;
  t[0x72] = op_orl_c;
  t[0x73] = op_jmp_a_dptr;
  t[0x80] = op_sjmp;
  t[0x82] = op_anl_c;
  t[0x83] = op_movc_pc;
  t[0x84] = op_div;
  t[0x90] = op_mov_dptr;
  t[0x92] = op_mov_bit_c;
  t[0x93] = op_movc_dptr;
  t[0xA0] = op_orl_c_not;
  t[0xA2] = op_mov_c_bit;
  t[0xA3] = op_inc_dptr;
  t[0xA4] = op_mul;
  t[0xA5] = op_illegal;
  t[0xB0] = op_anl_c_not;
  t[0xB2] = op_cpl_bit;
  t[0xB3] = op_cpl_c;
  t[0xB4] = op_cjne_a_imm;
  t[0xB5] = op_cjne_a_dir;
  t[0xB6] = t[0xB7] = op_cjne_ind;
  t[0xC0] = op_push;
  t[0xC2] = op_clr_bit;
  t[0xC3] = op_clr_c;
  t[0xC4] = op_swap;
  t[0xD0] = op_pop;
  t[0xD2] = op_setb_bit;
  t[0xD3] = op_setb_c;
  t[0xD4] = op_da;
  t[0xD5] = op_djnz_dir;
  t[0xD6] = t[0xD7] = op_xchd;
  t[0xE0] = op_movx_a_dptr;
  t[0xE2] = t[0xE3] = op_movx_a_ind;
  t[0xE4] = op_clr_a;
  t[0xF0] = op_movx_dptr_a;
  t[0xF2] = t[0xF3] = op_movx_ind_a;
  t[0xF4] = op_cpl_a;
  return t;
}

// Opcodes listed by length and by cycle class; everything else is 1 byte / 1 cycle.
constexpr uint8_t kThreeByte[] = {0x02, 0x10, 0x12, 0x20, 0x30, 0x43, 0x53, 0x63,
                                  0x75, 0x85, 0x90, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8,
                                  0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xD5};
constexpr uint8_t kTwoByte[] = {0x05, 0x15, 0x24, 0x25, 0x34, 0x35, 0x40, 0x42, 0x44, 0x45, 0x50,
                                0x52, 0x54, 0x55, 0x60, 0x62, 0x64, 0x65, 0x70, 0x72, 0x74, 0x76,
                                0x77, 0x80, 0x82, 0x86, 0x87, 0x92, 0x94, 0x95, 0xA0, 0xA2, 0xA6,
                                0xA7, 0xB0, 0xB2, 0xC0, 0xC2, 0xC5, 0xD0, 0xD2, 0xE5, 0xF5};

// Later steps overwrite earlier ones: the default of 1 byte (2 for AJMP/ACALL), then the register
// forms, then kTwoByte, then kThreeByte. An opcode in both lists ends with 3. The register loop
// covers MOV Rn,#data, MOV direct,Rn, MOV Rn,direct and DJNZ Rn,rel.
constexpr std::array<uint8_t, 256> make_lengths() {
  std::array<uint8_t, 256> t{};
  for (int op = 0; op < 256; ++op) t[op] = (op & 0x0F) == 0x01 ? 2 : 1;  // AJMP/ACALL
  for (int r = 0; r < 8; ++r) {
    t[0x78 + r] = t[0x88 + r] = t[0xA8 + r] = t[0xD8 + r] = 2;
  }
  for (uint8_t op : kTwoByte) t[op] = 2;
  for (uint8_t op : kThreeByte) t[op] = 3;
  return t;
}

constexpr uint8_t kTwoCycle[] = {0x05, 0x15, 0x24, 0x25, 0x34, 0x35, 0x94, 0x95, 0x44, 0x45, 0x54,
                                 0x55, 0x64, 0x65, 0x42, 0x52, 0x62, 0x72, 0x82, 0xA0, 0xB0, 0xA2,
                                 0x92, 0xB2, 0xC2, 0xD2, 0x74, 0x76, 0x77, 0x86, 0x87, 0xA6, 0xA7,
                                 0xC0, 0xD0, 0xC5, 0xE5, 0xF5,
                                 // MOVX before its stretch
                                 0xE0, 0xE2, 0xE3, 0xF0, 0xF2, 0xF3};
constexpr uint8_t kThreeCycle[] = {0x43, 0x53, 0x63, 0x40, 0x50, 0x60, 0x70, 0x73,
                                   0x75, 0x80, 0x83, 0x85, 0x90, 0x93, 0xA3};
constexpr uint8_t kFourCycle[] = {0x02, 0x12, 0x22, 0x32, 0x10, 0x20,
                                  0x30, 0xB4, 0xB5, 0xB6, 0xB7, 0xD5};

// Built in the same override order as the lengths, with DIV and MUL set last at 5. AJMP/ACALL
// default to 3 cycles, DJNZ Rn to 3 and CJNE Rn to 4.
constexpr std::array<uint8_t, 256> make_cycles() {
  std::array<uint8_t, 256> t{};
  for (int op = 0; op < 256; ++op) t[op] = (op & 0x0F) == 0x01 ? 3 : 1;  // AJMP/ACALL
  for (int r = 0; r < 8; ++r) {
    t[0x78 + r] = t[0x88 + r] = t[0xA8 + r] = 2;
    t[0xD8 + r] = 3;
    t[0xB8 + r] = 4;
  }
  for (uint8_t op : kTwoCycle) t[op] = 2;
  for (uint8_t op : kThreeCycle) t[op] = 3;
  for (uint8_t op : kFourCycle) t[op] = 4;
  t[0x84] = t[0xA4] = 5;  // DIV, MUL
  return t;
}

}  // namespace

// The three tables are built once from the builders above and indexed by opcode.
const std::array<Handler, 256> Exec::kHandlers = make_handlers();
const std::array<uint8_t, 256> Exec::kCycles = make_cycles();
const std::array<uint8_t, 256> Exec::kLengths = make_lengths();

// At 0xFF a fault is reported, yet the increment still runs, so SP wraps to 0x00 and that value is
// returned.
uint8_t Exec::grow_stack(Cpu& c) {
  uint8_t& sp = sfr(c, sfr::SP);
  if (sp == 0xFF) c.report_fault("stack pointer wrapped past 0xFF");
  return ++sp;
}

void Exec::push(Cpu& c, uint8_t value) { c.write_iram(grow_stack(c), value); }

// The byte is read at the current SP before the decrement. At 0x00 a fault is reported and SP
// still wraps to 0xFF.
uint8_t Exec::pop(Cpu& c) {
  uint8_t& sp = sfr(c, sfr::SP);
  uint8_t value = c.read_iram(sp);
  if (sp == 0x00) c.report_fault("stack pointer wrapped below 0x00");
  --sp;
  return value;
}

// An address that was never loaded reports a fault naming it in four hex digits and reads as 0xFF.
uint8_t Exec::read_code(Cpu& c, uint16_t addr) {
  if (!code_loaded(c, addr)) {
    c.report_fault("MOVC from unloaded code address 0x" + format_hex(addr, 4));
    return 0xFF;
  }
  return c.code_.bytes[addr];
}

}  // namespace mcs51
