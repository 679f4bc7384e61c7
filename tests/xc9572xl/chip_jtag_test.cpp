// The chip's JTAG port: TAP walk through the pins, instruction capture,
// IDCODE, BYPASS and the other fixed registers.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "jtag_driver.h"

namespace xc9572xl {
namespace {

// TMS levels of a shortest walk between two states (breadth-first over tap_next).
std::vector<bool> tms_path(TapState from, TapState to) {
  std::vector<int> previous(tap_state_count, -1);
  std::vector<bool> via(tap_state_count, false);
  std::vector<int> queue{static_cast<int>(from)};
  previous[static_cast<int>(from)] = static_cast<int>(from);
  for (size_t head = 0; head < queue.size(); head++) {
    for (bool tms : {false, true}) {
      int next = static_cast<int>(tap_next(static_cast<TapState>(queue[head]), tms));
      if (previous[next] < 0) {
        previous[next] = queue[head];
        via[next] = tms;
        queue.push_back(next);
      }
    }
  }
  std::vector<bool> path;
  for (int s = static_cast<int>(to); s != static_cast<int>(from); s = previous[s])
    path.insert(path.begin(), via[s]);
  return path;
}

TEST(ChipJtagTest, WalksBetweenEveryPairOfStatesThroughThePins) {
  for (int from = 0; from < tap_state_count; from++) {
    for (int to = 0; to < tap_state_count; to++) {
      Chip chip;
      JtagDriver jtag(chip);
      for (bool tms : tms_path(TapState::test_logic_reset, static_cast<TapState>(from)))
        jtag.clock(tms);
      ASSERT_EQ(chip.tap_state(), static_cast<TapState>(from));
      for (bool tms : tms_path(static_cast<TapState>(from), static_cast<TapState>(to)))
        jtag.clock(tms);
      EXPECT_EQ(chip.tap_state(), static_cast<TapState>(to))
          << tap_state_name(static_cast<TapState>(from)) << " -> "
          << tap_state_name(static_cast<TapState>(to));
      for (int i = 0; i < 5; i++) jtag.clock(true);
      EXPECT_EQ(chip.tap_state(), TapState::test_logic_reset)
          << "five TMS=1 clocks from " << tap_state_name(static_cast<TapState>(to));
    }
  }
}

TEST(ChipJtagTest, SamplesOnRisingEdgeAndChangesTdoOnlyAfterFallingEdge) {
  Chip chip;
  JtagDriver jtag(chip);
  jtag.reset_to_idle();
  jtag.clock(true);   // Select-DR
  jtag.clock(false);  // Capture-DR
  jtag.clock(false);  // Shift-DR: IDCODE captured, bit 0 (1) on TDO after the fall
  EXPECT_TRUE(chip.tdo_driven());
  EXPECT_TRUE(chip.tdo());
  // Bit 1 of 0x59604093 is 1, bit 2 is 0: the rising edge alone must not move TDO.
  jtag.clock(false);
  EXPECT_TRUE(chip.tdo());  // bit 1
  chip.set_pins(false, false, false);
  chip.set_pins(true, false, false);
  EXPECT_TRUE(chip.tdo()) << "TDO changed on the rising edge";
  chip.set_pins(false, false, false);
  EXPECT_FALSE(chip.tdo()) << "bit 2 after the falling edge";
  // Repeating a level is no edge.
  chip.set_pins(false, true, false);
  EXPECT_EQ(chip.tap_state(), TapState::shift_dr);
}

TEST(ChipJtagTest, ResetSelectsIdcodeAndLeavesTdoUndriven) {
  Chip chip;
  JtagDriver jtag(chip);
  jtag.reset_to_idle();
  EXPECT_FALSE(chip.tdo_driven());
  EXPECT_EQ(jtag.scan_dr(0, 32), 0x59604093u);
  jtag.scan_ir(op_bypass);
  jtag.reset_to_idle();
  EXPECT_EQ(chip.instruction(), op_idcode);
  EXPECT_EQ(jtag.scan_dr(0, 32), 0x59604093u);
  EXPECT_EQ(chip.counters().dr_scans, 2u);
  EXPECT_EQ(chip.counters().ir_scans, 1u);
}

TEST(ChipJtagTest, IdcodeVersionIsSelectableAndMaskedCheckPassesAll) {
  for (uint32_t version : {0x0u, 0x5u, 0xfu}) {
    Chip chip;
    chip.set_idcode((version << 28) | 0x09604093u);
    JtagDriver jtag(chip);
    jtag.reset_to_idle();
    jtag.scan_ir(op_idcode);
    uint64_t id = jtag.scan_dr(0, 32);
    EXPECT_EQ(id >> 28, version);
    EXPECT_EQ(id & 0x0fffffffu, 0x09604093u);
  }
}

TEST(ChipJtagTest, InstructionCaptureShowsIspModeUntilIspex) {
  Chip chip;
  JtagDriver jtag(chip);
  jtag.reset_to_idle();
  EXPECT_EQ(jtag.scan_ir(op_ispen), 0x01);
  EXPECT_TRUE(chip.in_isp_mode());
  EXPECT_EQ(jtag.scan_ir(op_bypass), 0x11);
  jtag.reset_to_idle();  // Test-Logic-Reset keeps ISP mode
  EXPECT_EQ(jtag.scan_ir(op_ispex), 0x11);
  EXPECT_EQ(jtag.scan_ir(op_bypass), 0x01);
  EXPECT_FALSE(chip.in_isp_mode());
}

TEST(ChipJtagTest, IspEnableDataDoesNotMatter) {
  for (int data : {-1, 0x00, 0x01, 0x05, 0x15}) {
    Chip chip;
    JtagDriver jtag(chip);
    jtag.reset_to_idle();
    jtag.scan_ir(op_ispenc);
    if (data >= 0) jtag.scan_dr(static_cast<uint64_t>(data), 6);
    EXPECT_TRUE(chip.in_isp_mode()) << data;
  }
}

// A one-bit register delays the pattern by one bit and captures 0; a register
// of another length would misalign every scan behind it.
TEST(ChipJtagTest, DataRegisterLengthsPerInstruction) {
  struct Case {
    uint8_t op;
    int length;
  };
  const Case cases[] = {{op_bypass, 1}, {0x55, 1},       {op_ispex, 1},     {op_highz, 1},
                        {op_clamp, 1},  {op_idcode, 32}, {op_usercode, 32}, {op_ispen, 6},
                        {op_fbulk, 18}, {op_fblank, 18}, {op_fpgm, 50},     {op_fvfy, 50},
                        {op_fpgmi, 34}, {op_fvfyi, 34},  {op_sample, 216},  {op_extest, 216}};
  for (const Case& c : cases) {
    Chip chip;
    JtagDriver jtag(chip);
    jtag.reset_to_idle();
    jtag.scan_ir(c.op);
    // Fill the register with zeros, then push a one through: it appears
    // on TDO after exactly `length` shifts.
    jtag.clock(true);
    jtag.clock(false);
    jtag.clock(false);
    for (int i = 0; i < 256; i++) jtag.clock(false, false);
    int seen_at = -1;
    for (int i = 0; i < 300 && seen_at < 0; i++) {
      if (jtag.clock(false, i == 0)) seen_at = i;
    }
    EXPECT_EQ(seen_at, c.length) << std::hex << int{c.op};
  }
}

TEST(ChipJtagTest, BypassCapturesZero) {
  Chip chip;
  JtagDriver jtag(chip);
  jtag.reset_to_idle();
  jtag.scan_ir(op_bypass);
  EXPECT_EQ(jtag.scan_dr(0xff, 8), 0xfeu);
}

TEST(ChipJtagTest, PauseAndExit2ResumeShiftingWithoutNewCapture) {
  Chip chip;
  JtagDriver jtag(chip);
  jtag.reset_to_idle();
  jtag.clock(true);
  jtag.clock(false);
  jtag.clock(false);  // Shift-DR with IDCODE captured
  uint32_t out = 0;
  for (int i = 0; i < 16; i++)
    out |= uint32_t{jtag.clock(i == 15)} << i;  // last bit leaves to Exit1
  jtag.clock(false);                            // Pause-DR
  jtag.clock(false);
  jtag.clock(true);   // Exit2-DR
  jtag.clock(false);  // Shift-DR again
  for (int i = 16; i < 32; i++) out |= uint32_t{jtag.clock(i == 31)} << i;
  EXPECT_EQ(out, 0x59604093u);
}

TEST(ChipJtagTest, CountsTckPulses) {
  Chip chip;
  JtagDriver jtag(chip);
  jtag.reset_to_idle();
  jtag.idle(100);
  EXPECT_EQ(chip.counters().tck_pulses, 106u);
}

}  // namespace
}  // namespace xc9572xl
