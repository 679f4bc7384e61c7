// xc9572xl::Chip: an XC9572XL CPLD as seen from its four JTAG pins.
//
// Modelled:
//   - the TAP controller; TMS and TDI are sampled on the rising TCK edge, TDO
//     changes after the falling edge and is driven only in Shift-IR/Shift-DR;
//   - the 8-bit instruction register (capture 000 isp rp wp 01) and the data
//     register of every instruction: BYPASS (also for unassigned opcodes),
//     IDCODE, USERCODE, BOUNDARY (216 bits, captures 0, drives nothing),
//     ISPENABLE (6), ISADDRESS (18), ISDATA (34), ISCONFIGURATION (50);
//   - ISP mode (entered at Update-IR of ISPEN/ISPENC, left at Update-IR of
//     ISPEX, which also re-latches USERCODE and the protect bits from the array);
//   - bulk erase, row programming through a 15-slot row buffer, verify with its
//     one-scan-late read pipeline, blank check, the auto-increment variants;
//   - the status pair captured in bits 1-0 of every ISP register:
//     01 done, 10 running or aborted, 00 refused, 11 blank check failed;
//   - self-timed operations: erase (200 ms), row programming (20 ms) and blank
//     check (500 us) complete only if the TAP stays in Update-DR/Run-Test/Idle
//     that long after the Update-DR that started them; leaving earlier aborts
//     them and leaves the fuses as they were.
// Time: the chip is given a clock. On a board, call advance_to(board time)
// whenever time moves (TCK need not run during a wait). Served alone, set
// set_ns_per_tck(1000): every rising TCK edge then advances time by 1 us.
//
// Not modelled: pins and macrocell logic (the boundary register captures 0s),
// the hidden words of address group 3 (read 0), the array's endurance limit
// (cycles are only counted), partial results of an aborted operation.
//
// Choices where the real chip's behaviour is not known (each lets the system's
// own SVF program, which programmed real chips, succeed):
//   - Test-Logic-Reset loads IDCODE but does not leave ISP mode.
//   - ISP instructions outside ISP mode select their register, act on nothing
//     and capture status 00.
//   - The contents of the ISPENABLE scan are ignored; ISP mode needs only the
//     instruction.
//   - FBULK with control 11 always starts an erase, also on the status scan
//     that follows an erase (the system's SVF sends 11 there): the scan first
//     captures the finished erase's status, the new erase is then aborted when
//     the TAP leaves Run-Test/Idle and leaves the (already erased) array as it is.
//   - FERASE with control 11 acts as FBULK.
//   - FPGM control 01 loads the word into the row buffer slot of its column;
//     control 11 loads it and programs the strobe word's row from all slots,
//     then clears the slots. Controls 00 and 10 start nothing (status reads and
//     the one-bit-shifted retry scan of XSVF players). A word whose address is
//     outside the 1620 is not stored; a strobe there still programs its row.
//   - FVFY control 11 latches the address; the read completes on the first
//     rising TCK edge spent in Run-Test/Idle (also the edge that leaves it), so
//     a board that waits without clocking still reads. The next capture gives
//     address, word and 01. A capture without a completed read gives the
//     previous result with status 10. Other controls start no read.
//   - FPGMI/FVFYI work on the word after the one the last FPGM/FVFY(I) used,
//     in the order of the 1620 words; before any such scan they start at word 0.
//   - Write-protect refuses erase and program (status 00); read-protect makes
//     reads return 0 words. Either protect latch is set when its fuse is set in
//     any function block. Latches change only at power-up and ISPEX.
//   - USERCODE is latched from the array (0 on an erased chip).
//   - Captured bits of ISP registers other than the status pair (and other than
//     the FVFY/FVFYI read result) echo the last value shifted into any ISP
//     register.
#ifndef KODRIK_SIM_XC9572XL_CHIP_H
#define KODRIK_SIM_XC9572XL_CHIP_H

#include <array>
#include <cstdint>

#include "fuse_array.h"
#include "tap.h"

namespace xc9572xl {

constexpr uint32_t default_idcode = 0x59604093u;

// Opcodes of the instruction register.
enum Opcode : uint8_t {
  op_extest = 0x00,
  op_sample = 0x01,
  op_intest = 0x02,
  op_fblank = 0xe5,
  op_ispen = 0xe8,
  op_ispenc = 0xe9,
  op_fpgm = 0xea,
  op_fpgmi = 0xeb,
  op_ferase = 0xec,
  op_fbulk = 0xed,
  op_fvfy = 0xee,
  op_fvfyi = 0xef,
  op_ispex = 0xf0,
  op_clamp = 0xfa,
  op_highz = 0xfc,
  op_usercode = 0xfd,
  op_idcode = 0xfe,
  op_bypass = 0xff,
};

// Status pair captured in bits 1-0 of the ISP registers.
enum IspStatus : uint8_t {
  status_refused = 0,
  status_done = 1,
  status_busy = 2,
  status_failed = 3,
};

struct ChipTiming {
  uint64_t erase_ns = 200'000'000;
  uint64_t program_ns = 20'000'000;
  uint64_t blank_check_ns = 500'000;
};

struct ChipCounters {
  uint64_t tck_pulses = 0;       // rising TCK edges
  uint64_t ir_scans = 0;         // Shift-IR sessions (entries from Capture-IR)
  uint64_t dr_scans = 0;         // Shift-DR sessions (entries from Capture-DR)
  uint64_t erases = 0;           // completed erases (the array's erase cycles)
  uint64_t rows_programmed = 0;  // completed row programming pulses
  uint64_t words_read = 0;       // completed verify reads
  uint64_t aborted = 0;          // operations cut short by leaving Run-Test/Idle
  uint64_t refused = 0;          // ISP actions refused (outside ISP mode, protected)
};

// Fuses that protect the chip, one per function block (row 11, bit 6 of each
// block's byte in column 0 for write protect, column 3 for read protect).
constexpr std::array<int, 4> write_protect_fuses{4758, 4766, 4774, 4782};
constexpr std::array<int, 4> read_protect_fuses{4854, 4862, 4870, 4878};

class Chip {
 public:
  Chip();

  // JTAG pins. Edges are detected against the previous call; the chip
  // starts with TCK low.
  void set_pins(bool tck, bool tms, bool tdi);
  // TDO level; reads 1 (pulled up) while the chip does not drive it.
  bool tdo() const { return tdo_driven_ ? tdo_ : true; }
  bool tdo_driven() const { return tdo_driven_; }

  // Time: advance to an absolute time (ignored if earlier than now).
  void advance_to(uint64_t time_ns);
  uint64_t time_ns() const { return now_ns_; }
  // When non-zero, each rising TCK edge advances time by this much first.
  void set_ns_per_tck(uint64_t ns) { ns_per_tck_ = ns; }
  void set_timing(const ChipTiming& timing) { timing_ = timing; }

  // Power cycle: TAP reset, instruction IDCODE, ISP mode off, pending
  // operation dropped, USERCODE and protect latches read from the array.
  void power_cycle();

  FuseArray& fuses() { return fuses_; }
  const FuseArray& fuses() const { return fuses_; }
  // Replaces the array with `fuses` (stuck cells stay stuck) and powers the
  // chip up from it, as a chip programmed elsewhere and plugged in would be.
  void load_fuses(const FuseArray& fuses);
  // The array as a JEDEC file in the fitter's layout; 0 or -1 (message on
  // standard output). Loading is load_fuses from the file; a failed load
  // changes nothing.
  int load_jedec(const char* path);
  int save_jedec(const char* path) const;

  // Fault injection.
  void set_idcode(uint32_t idcode) { idcode_ = idcode; }
  void set_stuck_fuse(int fuse, bool value) { fuses_.set_stuck_fuse(fuse, value); }
  // Sets (or clears) the protect fuses and re-latches them as a power cycle would.
  void set_protect_fuses(bool write_protect, bool read_protect);

  // Observation.
  TapState tap_state() const { return state_; }
  uint8_t instruction() const { return instruction_; }
  bool in_isp_mode() const { return isp_mode_; }
  bool write_protected() const { return write_protect_latch_; }
  bool read_protected() const { return read_protect_latch_; }
  uint32_t usercode() const { return usercode_latch_; }
  bool operation_pending() const { return pending_.kind != OpKind::none; }
  const ChipCounters& counters() const { return counters_; }

 private:
  enum class OpKind : uint8_t { none, erase, program_row, blank_check };
  struct PendingOp {
    OpKind kind = OpKind::none;
    uint64_t deadline_ns = 0;
    int row = 0;
    std::array<uint32_t, fuse_columns> slots{};
  };
  // FVFY pipeline: the last completed read, and the address latched by
  // Update-DR that the next Run-Test/Idle clock reads.
  struct ReadLatch {
    uint16_t address = 0;
    uint32_t word = 0;
    uint16_t pending_address = 0;
    bool pending = false;
  };
  // A data register of up to 256 bits; bit 0 is next out on TDO.
  struct ShiftRegister {
    std::array<uint64_t, 4> bits{};
    int length = 1;
    void shift(bool in);
    uint64_t low64() const { return bits[0]; }
    void load(uint64_t value);
  };

  void rising_edge(bool tms, bool tdi);
  void falling_edge();
  void enter_state(TapState next);
  void settle_pending();
  void complete_pending();
  bool in_operation_window() const;

  int dr_length() const;
  void capture_dr();
  void update_dr();
  void update_ir();
  uint64_t with_status(uint64_t echo) const;
  void start_operation(OpKind kind, uint64_t duration_ns);
  bool isp_action_allowed(bool writes);
  uint8_t ir_capture() const;

  void update_fpgm(uint16_t address, uint32_t word, unsigned control);
  void update_fvfy(uint16_t address, unsigned control);
  void complete_read();
  void latch_from_array();
  uint16_t next_word_address(uint16_t address) const;

  FuseArray fuses_;
  ChipTiming timing_;
  ChipCounters counters_;
  uint32_t idcode_ = default_idcode;

  bool tck_ = false;
  bool tdo_ = false;
  bool tdo_driven_ = false;
  TapState state_ = TapState::test_logic_reset;
  uint64_t now_ns_ = 0;
  uint64_t ns_per_tck_ = 0;

  uint8_t instruction_ = op_idcode;
  uint8_t ir_shift_ = 0;
  ShiftRegister dr_;
  // What was last shifted into each ISP register (echoed at capture).
  uint64_t isp_echo_ = 0;

  bool isp_mode_ = false;
  bool write_protect_latch_ = false;
  bool read_protect_latch_ = false;
  uint32_t usercode_latch_ = 0;

  IspStatus status_ = status_done;
  PendingOp pending_;
  // FPGM row buffer: one slot per column; unloaded slots hold 0.
  std::array<uint32_t, fuse_columns> row_slots_{};
  ReadLatch read_;
  uint16_t auto_address_ = 0;
  bool auto_address_valid_ = false;
};

}  // namespace xc9572xl

#endif
