/*
 * Simulates the chip edge by edge. set_pins turns pin changes into rising and falling TCK edges.
 * rising_edge advances time, does the work of the current TAP state and moves to the next state,
 * and enter_state runs the Update-IR and Update-DR actions. An Update-DR of an ISP instruction
 * starts a timed operation or a verify read, which later edges or advance_to complete; leaving the
 * Run-Test/Idle and Update-DR window early settles the operation through settle_pending.
 * latch_from_array copies the protect bits and USERCODE out of the fuse array at power cycle, at
 * set_protect_fuses and at ISPEX.
 */
#include "chip.h"

#include "jedec_file.h"

namespace xc9572xl {

namespace {

constexpr int boundary_length = 216;
// Bit position of the 16-bit address field in an FPGM or FVFY image. The 32-bit data word occupies
// bits 33-2 and the control pair bits 1-0, which adds up to the 50-bit register.
constexpr int address_shift = 34;
// Control pair values in bits 1-0 of a shifted image: 01 loads data only, while 11 also strobes
// the action.
constexpr unsigned control_valid = 1;
constexpr unsigned control_strobe_and_valid = 3;

// The instructions whose data register captures the status pair and the echo, and whose Update-DR
// may act on the array.
bool is_isp_register_instruction(uint8_t op) {
  switch (op) {
    case op_fblank:
    case op_fpgm:
    case op_fpgmi:
    case op_ferase:
    case op_fbulk:
    case op_fvfy:
    case op_fvfyi:
      return true;
    default:
      return false;
  }
}

uint16_t address_field(uint64_t image) { return static_cast<uint16_t>(image >> address_shift); }

uint32_t word_field(uint64_t image) { return static_cast<uint32_t>(image >> 2); }

}  // namespace

// Moves every bit one place toward bit 0 across the four words, carrying bit 0 of each higher word
// into bit 63 of the word below, then writes the TDI bit at position length-1. After length shifts
// the register holds exactly the bits shifted in. For example, with length 34 the new bit lands in
// word 0, bit 33.
void Chip::ShiftRegister::shift(bool in) {
  for (size_t i = 0; i + 1 < bits.size(); i++) bits[i] = (bits[i] >> 1) | (bits[i + 1] << 63);
  bits.back() >>= 1;
  int top = length - 1;
  uint64_t top_bit = uint64_t{1} << (top % 64);
  if (in)
    bits[top / 64] |= top_bit;
  else
    bits[top / 64] &= ~top_bit;
}

// Keeps only the low length bits, so that bits above the register's top stay 0 while shifting; the
// branch avoids a shift by 64 or more, which would be undefined.
void Chip::ShiftRegister::load(uint64_t value) {
  bits.fill(0);
  bits[0] = length < 64 ? value & ((uint64_t{1} << length) - 1) : value;
}

Chip::Chip() { power_cycle(); }

// Leaves tck_, the fuse array, the counters, the time and the idcode as they were.
void Chip::power_cycle() {
  state_ = TapState::test_logic_reset;
  instruction_ = op_idcode;
  tdo_driven_ = false;
  isp_mode_ = false;
  pending_ = PendingOp{};
  read_ = ReadLatch{};
  row_slots_.fill(0);
  auto_address_valid_ = false;
  status_ = status_done;
  latch_from_array();
}

void Chip::set_protect_fuses(bool write_protect, bool read_protect) {
  for (int fuse : write_protect_fuses) fuses_.set_fuse(fuse, write_protect);
  for (int fuse : read_protect_fuses) fuses_.set_fuse(fuse, read_protect);
  latch_from_array();
}

// Word by word through set_word, so that stuck cells keep their value.
void Chip::load_fuses(const FuseArray& fuses) {
  for (int row = 0; row < fuse_rows; row++) {
    for (int col = 0; col < fuse_columns; col++) fuses_.set_word(row, col, fuses.word(row, col));
  }
  // The power cycle re-latches the protect bits and USERCODE from the new array and drops any
  // pending operation or read.
  power_cycle();
}

int Chip::load_jedec(const char* path) {
  FuseArray loaded;
  if (read_jedec_file(path, &loaded) != 0) return -1;
  load_fuses(loaded);
  return 0;
}

int Chip::save_jedec(const char* path) const { return write_jedec_file(path, fuses_); }

// Only a change of TCK does anything. TMS and TDI matter only on a rising edge, and a call with
// TCK unchanged is ignored.
void Chip::set_pins(bool tck, bool tms, bool tdi) {
  if (tck && !tck_) {
    tck_ = true;
    rising_edge(tms, tdi);
  } else if (!tck && tck_) {
    tck_ = false;
    falling_edge();
  }
}

// Time never moves backward. A pending operation completes here only while the TAP sits in
// Run-Test/Idle or Update-DR, so a board can finish an erase by moving time without clocking TCK.
void Chip::advance_to(uint64_t time_ns) {
  if (time_ns <= now_ns_) return;
  now_ns_ = time_ns;
  if (pending_.kind != OpKind::none && in_operation_window() && now_ns_ >= pending_.deadline_ns)
    complete_pending();
}

bool Chip::in_operation_window() const {
  return state_ == TapState::run_test_idle || state_ == TapState::update_dr;
}

void Chip::rising_edge(bool tms, bool tdi) {
  counters_.tck_pulses++;
  // Time advances before the state's work, so an operation whose deadline falls on this edge
  // completes here rather than being aborted by settle_pending below.
  if (ns_per_tck_ != 0) advance_to(now_ns_ + ns_per_tck_);

  TapState next = tap_next(state_, tms);
  switch (state_) {
    case TapState::capture_ir:
      ir_shift_ = ir_capture();
      break;
    case TapState::shift_ir:
      // Bit 0 goes out next on TDO and TDI enters at bit 7. After eight shifts the first TDI bit
      // sits at bit 0.
      ir_shift_ = static_cast<uint8_t>((ir_shift_ >> 1) | (tdi ? 0x80 : 0));
      break;
    case TapState::capture_dr:
      capture_dr();
      break;
    case TapState::shift_dr:
      dr_.shift(tdi);
      break;
    case TapState::run_test_idle:
      // A verify read latched by Update-DR completes on the first edge spent in Run-Test/Idle,
      // including the edge that leaves it.
      if (read_.pending) complete_read();
      break;
    default:
      break;
  }
  // Staying in Run-Test/Idle, or going from Update-DR to Run-Test/Idle, keeps the operation
  // running; any other move out of the window settles it now.
  if (pending_.kind != OpKind::none && in_operation_window() && next != TapState::run_test_idle)
    settle_pending();
  enter_state(next);
}

// Runs after the rising edge has shifted, so TDO shows the bit now at the front of the register.
// That bit is the one the client samples before the next rising edge; on entry from Capture-DR it
// is bit 0 of the captured value.
void Chip::falling_edge() {
  if (state_ == TapState::shift_ir) {
    tdo_ = ir_shift_ & 1;
    tdo_driven_ = true;
  } else if (state_ == TapState::shift_dr) {
    tdo_ = dr_.low64() & 1;
    tdo_driven_ = true;
  } else {
    tdo_driven_ = false;
  }
}

void Chip::enter_state(TapState next) {
  // Counts only entries into Shift from Capture, so a scan that pauses through Pause-DR and
  // resumes counts once.
  if (state_ == TapState::capture_dr && next == TapState::shift_dr) counters_.dr_scans++;
  if (state_ == TapState::capture_ir && next == TapState::shift_ir) counters_.ir_scans++;
  state_ = next;
  switch (next) {
    case TapState::test_logic_reset:
      instruction_ = op_idcode;
      break;
    case TapState::update_ir:
      update_ir();
      break;
    case TapState::update_dr:
      update_dr();
      break;
    default:
      break;
  }
}

// The TAP leaves Run-Test/Idle (or Update-DR) with an operation under way:
// it ends now, complete only if its time has run out.
void Chip::settle_pending() {
  if (now_ns_ >= pending_.deadline_ns) {
    complete_pending();
    return;
  }
  // Aborted: the fuses stay as they were and status stays 10 until a new operation or read sets
  // it.
  pending_.kind = OpKind::none;
  status_ = status_busy;
  counters_.aborted++;
}

void Chip::complete_pending() {
  switch (pending_.kind) {
    case OpKind::erase:
      fuses_.erase_all();
      counters_.erases++;
      status_ = status_done;
      break;
    // program_word only sets bits, so the row buffer is ORed into what the row already holds; a
    // slot left at 0 changes nothing in its word.
    case OpKind::program_row:
      for (int col = 0; col < fuse_columns; col++)
        fuses_.program_word(pending_.row, col, pending_.slots[col]);
      counters_.rows_programmed++;
      status_ = status_done;
      break;
    case OpKind::blank_check: {
      bool blank = true;
      for (int row = 0; row < fuse_rows && blank; row++) {
        // Any nonzero word fails the check, including a word that is nonzero only because of a
        // stuck cell.
        for (int col = 0; col < fuse_columns && blank; col++) blank = fuses_.word(row, col) == 0;
      }
      status_ = blank ? status_done : status_failed;
      break;
    }
    case OpKind::none:
      break;
  }
  pending_.kind = OpKind::none;
}

// A zero duration completes at once. Otherwise the operation waits for advance_to to pass the
// deadline, or for settle_pending.
void Chip::start_operation(OpKind kind, uint64_t duration_ns) {
  pending_.kind = kind;
  pending_.deadline_ns = now_ns_ + duration_ns;
  status_ = status_busy;
  if (duration_ns == 0) complete_pending();
}

// The captured IR value has bit 0 set, bit 2 for write protect, bit 3 for read protect and bit 4
// for ISP mode. For example, in ISP mode without protection it is 0x11.
uint8_t Chip::ir_capture() const {
  return static_cast<uint8_t>(0x01 | (write_protect_latch_ ? 0x04 : 0) |
                              (read_protect_latch_ ? 0x08 : 0) | (isp_mode_ ? 0x10 : 0));
}

int Chip::dr_length() const {
  switch (instruction_) {
    case op_extest:
    case op_sample:
    case op_intest:
      return boundary_length;
    case op_fblank:
    case op_ferase:
    case op_fbulk:
      return 18;
    case op_ispen:
    case op_ispenc:
      return 6;
    case op_fpgm:
    case op_fvfy:
      // 16 address bits, 32 data bits and 2 status bits.
      return 50;
    case op_fpgmi:
    case op_fvfyi:
      // The 32 data bits and 2 status bits; the address comes from the auto-increment.
      return 34;
    case op_usercode:
    case op_idcode:
      return 32;
    default:
      return 1;  // BYPASS, CLAMP, HIGHZ, ISPEX and every unassigned opcode
  }
}

uint64_t Chip::with_status(uint64_t echo) const {
  // Outside ISP mode the pair is forced to 00 whatever status_ holds. In ISP mode an echo ending
  // in binary 11 captures with status_, for example ending in 01 once done.
  return (echo & ~uint64_t{3}) | (isp_mode_ ? status_ : status_refused);
}

void Chip::capture_dr() {
  // The length is fixed at Capture-DR, so a new instruction's register size takes effect at the
  // next capture.
  dr_.length = dr_length();
  switch (instruction_) {
    case op_idcode:
      dr_.load(idcode_);
      break;
    case op_usercode:
      dr_.load(usercode_latch_);
      break;
    case op_fvfy:
      dr_.load(
          with_status((uint64_t{read_.address} << address_shift) | (uint64_t{read_.word} << 2)));
      break;
    case op_fvfyi:
      dr_.load(with_status(uint64_t{read_.word} << 2));
      break;
    default:
      // Non-ISP instructions other than IDCODE and USERCODE capture zeros, including the 216-bit
      // boundary register.
      dr_.load(is_isp_register_instruction(instruction_) ? with_status(isp_echo_) : 0);
      break;
  }
}

void Chip::update_ir() {
  // Any 8-bit value is accepted; unassigned opcodes behave as BYPASS through dr_length.
  instruction_ = ir_shift_;
  switch (instruction_) {
    case op_ispen:
    case op_ispenc:
      isp_mode_ = true;
      break;
    case op_ispex:
      isp_mode_ = false;
      // Leaving ISP mode re-reads the protect bits and USERCODE, so protect fuses programmed
      // during the session take effect only here.
      latch_from_array();
      break;
    default:
      break;
  }
}

void Chip::update_dr() {
  if (!is_isp_register_instruction(instruction_)) return;
  uint64_t image = dr_.low64();
  // Recorded for every ISP instruction, even when the action is refused or the control pair starts
  // nothing.
  isp_echo_ = image;
  unsigned control = image & 3;
  switch (instruction_) {
    case op_fbulk:
    case op_ferase:
      if (control == control_strobe_and_valid && isp_action_allowed(true))
        start_operation(OpKind::erase, timing_.erase_ns);
      break;
    case op_fblank:
      if (control == control_strobe_and_valid && isp_action_allowed(false))
        start_operation(OpKind::blank_check, timing_.blank_check_ns);
      break;
    case op_fpgm:
      update_fpgm(address_field(image), word_field(image), control);
      break;
    case op_fpgmi:
      if (control & control_valid)
        update_fpgm(next_word_address(auto_address_), word_field(image), control);
      break;
    case op_fvfy:
      update_fvfy(address_field(image), control);
      break;
    case op_fvfyi:
      update_fvfy(next_word_address(auto_address_), control);
      break;
    default:
      break;
  }
}

// Outside ISP mode status_ is left alone, because with_status captures 00 there anyway. In ISP
// mode a refused action sets 00, which the next capture shows.
bool Chip::isp_action_allowed(bool writes) {
  if (!isp_mode_ || (writes && write_protect_latch_)) {
    if (isp_mode_) status_ = status_refused;
    counters_.refused++;
    return false;
  }
  return true;
}

// Example: address 0x48 is row 2, offset 8, which is column 5. Control 01 stores the word in slot
// 5; a later control 11 at a row-2 address stores its own word, then programs all 15 slots into
// row 2 and clears them.
void Chip::update_fpgm(uint16_t address, uint32_t word, unsigned control) {
  if (!(control & control_valid) || !isp_action_allowed(true)) return;
  auto_address_ = address;
  auto_address_valid_ = true;
  WordPosition position{};
  if (decode_word_address(address, &position))
    row_slots_[position.col] = word & column_mask(position.col);
  if (control != control_strobe_and_valid) return;
  // The row comes from the raw address, so a strobe at an unused offset still programs its row. A
  // row past 107 starts nothing but still clears the buffer.
  int row = address >> 5;
  if (row < fuse_rows) {
    pending_.row = row;
    pending_.slots = row_slots_;
    start_operation(OpKind::program_row, timing_.program_ns);
  }
  row_slots_.fill(0);
}

// Only latches the address. complete_read reads on a later Run-Test/Idle edge, and status stays 10
// until then.
void Chip::update_fvfy(uint16_t address, unsigned control) {
  if (control != control_strobe_and_valid || !isp_action_allowed(false)) return;
  auto_address_ = address;
  auto_address_valid_ = true;
  read_.pending_address = address;
  read_.pending = true;
  status_ = status_busy;
}

// A read-protected chip or an address outside the 1620 words yields word 0, yet still counts as a
// read and reports done.
void Chip::complete_read() {
  WordPosition position{};
  uint32_t word = 0;
  if (!read_protect_latch_ && decode_word_address(read_.pending_address, &position))
    word = fuses_.word(position.row, position.col);
  read_.address = read_.pending_address;
  read_.word = word;
  read_.pending = false;
  status_ = status_done;
  counters_.words_read++;
}

// Gives the next word in row-major order, wrapping from row 107, column 14 to word 0; an unset or
// undecodable address restarts at word 0. For example, row 3, column 14 (0x74) is followed by row
// 4, column 0 (0x80).
uint16_t Chip::next_word_address(uint16_t address) const {
  WordPosition position{};
  if (!auto_address_valid_ || !decode_word_address(address, &position)) return word_address(0, 0);
  if (++position.col == fuse_columns) {
    position.col = 0;
    if (++position.row == fuse_rows) position.row = 0;
  }
  return word_address(position.row, position.col);
}

// USERCODE bits sit in bits 6-7 of function block 0 in columns 0-7 of rows 6
// (high half) and 7 (low half), most significant pair in column 0.
void Chip::latch_from_array() {
  write_protect_latch_ = false;
  read_protect_latch_ = false;
  for (int fuse : write_protect_fuses)
    write_protect_latch_ = write_protect_latch_ || fuses_.fuse(fuse);
  for (int fuse : read_protect_fuses)
    read_protect_latch_ = read_protect_latch_ || fuses_.fuse(fuse);

  uint32_t usercode = 0;
  for (int half = 0; half < 2; half++) {
    int row = 6 + half;
    int base = half == 0 ? 16 : 0;
    for (int col = 0; col < 8; col++) {
      uint32_t pair = (fuses_.word(row, col) >> 6) & 3u;
      // For example, row 6, column 0 supplies USERCODE bits 31-30, and row 7, column 7 supplies
      // bits 1-0.
      usercode |= pair << (base + 2 * (7 - col));
    }
  }
  usercode_latch_ = usercode;
}

}  // namespace xc9572xl
