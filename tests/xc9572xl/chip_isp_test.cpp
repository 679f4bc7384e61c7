// In-system programming at the register level: erase, row programming,
// verify pipeline, timing, protection and injected faults.
#include <gtest/gtest.h>

#include <random>

#include "chip.h"
#include "jtag_driver.h"

namespace xc9572xl {
namespace {

constexpr uint64_t erase_clocks = 300000;  // the system's SVF
constexpr uint64_t row_clocks = 20000;

// A chip served alone: one microsecond per TCK cycle.
struct IspFixture : ::testing::Test {
  IspFixture() : jtag(chip) {
    chip.set_ns_per_tck(1000);
    jtag.reset_to_idle();
  }

  void enter_isp() {
    jtag.scan_ir(op_ispen);
    jtag.scan_dr(0x01, 6);
  }

  unsigned erase(uint64_t clocks) {
    jtag.scan_ir(op_fbulk);
    jtag.scan_dr(0x3ffff, 18, clocks);
    return jtag.scan_dr(0x3ffff, 18) & 3;  // status scan, control 11 as our SVF sends it
  }

  // One row as the system's SVF sends it: 14 words with control 01, the
  // last with 11, then the wait (after the strobe word when it is moved,
  // after word 14 when there is none). FPGM must be the current instruction.
  void program_row(int row, const std::array<uint32_t, fuse_columns>& words, uint64_t clocks,
                   int strobe_column = fuse_columns - 1) {
    int wait_column = strobe_column >= 0 ? strobe_column : fuse_columns - 1;
    for (int col = 0; col < fuse_columns; col++) {
      unsigned control = col == strobe_column ? 3 : 1;
      jtag.scan_dr(isp_image(word_address(row, col), words[col], control), 50,
                   col == wait_column ? clocks : 0);
    }
  }

  // Status pair of a control-00 FPGM scan.
  unsigned fpgm_status() { return jtag.scan_dr(0, 50) & 3; }

  // Reads words with the pipelined FVFY scans of the system's SVF (one
  // TCK in Run-Test/Idle after each); returns the word at each address.
  std::vector<uint64_t> verify(const std::vector<uint16_t>& addresses, uint64_t idle = 1) {
    jtag.scan_ir(op_fvfy);
    std::vector<uint64_t> captured;
    for (size_t i = 0; i <= addresses.size(); i++) {
      uint16_t address = addresses[i < addresses.size() ? i : addresses.size() - 1];
      uint64_t out = jtag.scan_dr(isp_image(address, 0, 3), 50, idle);
      if (i > 0) captured.push_back(out);
    }
    return captured;
  }

  Chip chip;
  JtagDriver jtag;
};

std::array<uint32_t, fuse_columns> random_row(std::mt19937& random) {
  std::array<uint32_t, fuse_columns> words{};
  for (int col = 0; col < fuse_columns; col++)
    words[col] = static_cast<uint32_t>(random()) & column_mask(col);
  return words;
}

void fill_random(FuseArray& fuses, uint32_t seed) {
  std::mt19937 random(seed);
  for (int row = 0; row < fuse_rows; row++) {
    auto words = random_row(random);
    for (int col = 0; col < fuse_columns; col++) fuses.set_word(row, col, words[col]);
  }
}

TEST_F(IspFixture, IspInstructionsOutsideIspModeChangeNothing) {
  fill_random(chip.fuses(), 1);
  FuseArray before = chip.fuses();
  EXPECT_EQ(erase(erase_clocks), 0u) << "status 00: refused";
  jtag.scan_ir(op_fpgm);
  program_row(0, {0xffffffff}, row_clocks);
  EXPECT_EQ(fpgm_status(), 0u);
  auto read = verify({0, 1});
  EXPECT_EQ(read[0] & 3, 0u);
  EXPECT_EQ(chip.fuses(), before);
  EXPECT_GT(chip.counters().refused, 0u);
}

TEST_F(IspFixture, EraseCompletesOnlyWhenTheWaitIsLongEnough) {
  struct Case {
    uint64_t clocks;
    unsigned status;
    bool erased;
  };
  // 37856 = 300000 truncated to 16 bits.
  const Case cases[] = {
      {erase_clocks, 1, true}, {200000, 1, true}, {37856, 2, false}, {0, 2, false}};
  for (const Case& c : cases) {
    Chip fresh;
    chip = fresh;
    chip.set_ns_per_tck(1000);
    fill_random(chip.fuses(), 2);
    FuseArray before = chip.fuses();
    jtag.reset_to_idle();
    enter_isp();
    EXPECT_EQ(erase(c.clocks), c.status) << c.clocks;
    if (c.erased)
      EXPECT_EQ(chip.fuses(), FuseArray()) << c.clocks;
    else
      EXPECT_EQ(chip.fuses(), before) << c.clocks;
  }
}

// On the board TCK stops during a wait; the chip takes its time from the clock.
TEST(ChipTimeTest, EraseCompletesOnBoardTimeWithoutTck) {
  Chip chip;
  JtagDriver jtag(chip);
  chip.fuses().set_word(3, 3, 0xffff);
  jtag.reset_to_idle();
  jtag.scan_ir(op_ispen);
  jtag.scan_ir(op_fbulk);
  jtag.scan_dr(0x3ffff, 18);
  chip.advance_to(chip.time_ns() + 199'000'000);
  EXPECT_TRUE(chip.operation_pending());
  chip.advance_to(chip.time_ns() + 1'000'000);
  EXPECT_FALSE(chip.operation_pending());
  EXPECT_EQ(chip.fuses().word(3, 3), 0u);
}

TEST_F(IspFixture, SecondEraseScanWithControl11IsHarmless) {
  fill_random(chip.fuses(), 3);
  enter_isp();
  EXPECT_EQ(erase(erase_clocks), 1u);
  jtag.scan_ir(op_fpgm);  // leaves Run-Test/Idle: the second erase aborts
  EXPECT_EQ(chip.counters().aborted, 1u);
  EXPECT_EQ(chip.fuses(), FuseArray());
  std::array<uint32_t, fuse_columns> words{};
  words[0] = 0x12345678;
  program_row(0, words, row_clocks);
  EXPECT_EQ(fpgm_status(), 1u);
  EXPECT_EQ(chip.fuses().word(0, 0), 0x12345678u);
}

TEST_F(IspFixture, RowIsProgrammedByItsStrobeWordAfterTheWait) {
  enter_isp();
  erase(erase_clocks);
  jtag.scan_ir(op_fpgm);
  std::mt19937 random(4);
  auto words = random_row(random);
  program_row(5, words, row_clocks);
  EXPECT_EQ(fpgm_status(), 1u);
  for (int col = 0; col < fuse_columns; col++)
    EXPECT_EQ(chip.fuses().word(5, col), words[col]) << col;
  EXPECT_EQ(chip.counters().rows_programmed, 1u);
}

TEST_F(IspFixture, ShortRowWaitAbortsAndLeavesTheRowBlank) {
  enter_isp();
  erase(erase_clocks);
  jtag.scan_ir(op_fpgm);
  std::array<uint32_t, fuse_columns> ones;
  ones.fill(0xffffffff);
  program_row(7, ones, 5000);  // 20000 TCK at 4 MHz lasts 5 ms
  EXPECT_EQ(fpgm_status(), 2u);
  for (int col = 0; col < fuse_columns; col++) EXPECT_EQ(chip.fuses().word(7, col), 0u) << col;
}

TEST_F(IspFixture, MisplacedStrobeLeavesRowsBlank) {
  enter_isp();
  erase(erase_clocks);
  jtag.scan_ir(op_fpgm);
  std::array<uint32_t, fuse_columns> ones;
  ones.fill(0xffffffff);
  // Row 1 without any strobe: row 2's strobe programs only row 2's slots,
  // which row 2 overwrote.
  program_row(1, ones, row_clocks, /*strobe_column=*/-1);
  program_row(2, ones, row_clocks);
  // Row 3 with the strobe on word 0: only word 0 is stored.
  program_row(3, ones, row_clocks, /*strobe_column=*/0);
  for (int col = 0; col < fuse_columns; col++) {
    EXPECT_EQ(chip.fuses().word(1, col), 0u) << col;
    EXPECT_EQ(chip.fuses().word(2, col), column_mask(col)) << col;
    EXPECT_EQ(chip.fuses().word(3, col), col == 0 ? 0xffffffffu : 0u) << col;
  }
}

TEST_F(IspFixture, ProgrammingOnlySetsCellsAndNarrowBits6And7DoNotExist) {
  enter_isp();
  erase(erase_clocks);
  jtag.scan_ir(op_fpgm);
  std::array<uint32_t, fuse_columns> first{}, second{};
  first[0] = 0x0000ff00;
  second[0] = 0x000000ff;
  second[9] = 0xffffffff;
  program_row(0, first, row_clocks);
  program_row(0, second, row_clocks);
  EXPECT_EQ(chip.fuses().word(0, 0), 0x0000ffffu);
  EXPECT_EQ(chip.fuses().word(0, 9), 0x3f3f3f3fu);
  auto read = verify({word_address(0, 9)});
  EXPECT_EQ(read[0], isp_image(word_address(0, 9), 0x3f3f3f3f, 1));
}

TEST_F(IspFixture, VerifyReturnsThePreviousScansWordOneScanLate) {
  fill_random(chip.fuses(), 5);
  enter_isp();
  std::vector<uint16_t> addresses;
  for (int col = 0; col < fuse_columns; col++) addresses.push_back(word_address(0, col));
  addresses.push_back(word_address(107, 14));
  auto read = verify(addresses);
  ASSERT_EQ(read.size(), addresses.size());
  for (size_t i = 0; i < addresses.size(); i++) {
    WordPosition p{};
    ASSERT_TRUE(decode_word_address(addresses[i], &p));
    EXPECT_EQ(read[i], isp_image(addresses[i], chip.fuses().word(p.row, p.col), 1)) << i;
  }
  // Words outside the map read 0.
  auto hidden = verify({static_cast<uint16_t>(word_address(0, 0) + 24), 0xfff});
  EXPECT_EQ(hidden[0], isp_image(24, 0, 1));
  EXPECT_EQ(hidden[1], isp_image(0xfff, 0, 1));
}

TEST_F(IspFixture, VerifyWithoutAClockInRunTestIdleCapturesBusyAndStaleData) {
  chip.fuses().set_word(0, 0, 0xaaaaaaaa);
  chip.fuses().set_word(0, 1, 0x55555555);
  enter_isp();
  auto read = verify({word_address(0, 0)});
  EXPECT_EQ(read[0], isp_image(0, 0xaaaaaaaa, 1));
  // Update-DR for address 1, then straight to Select-DR: no Run-Test/Idle.
  jtag.clock(true);
  jtag.clock(false);
  jtag.clock(false);
  for (int i = 0; i < 50; i++) jtag.clock(i == 49, (isp_image(1, 0, 3) >> i) & 1);
  jtag.clock(true);  // Update-DR
  jtag.clock(true);  // Select-DR
  jtag.clock(false);
  jtag.clock(false);
  uint64_t out = 0;
  for (int i = 0; i < 50; i++)
    out |= uint64_t{jtag.clock(i == 49, (isp_image(1, 0, 3) >> i) & 1)} << i;
  EXPECT_EQ(out, isp_image(0, 0xaaaaaaaa, 2)) << std::hex << out;
}

// A scan of the wrong length leaves the last 50 bits shifted in, so every
// field moves by one bit: down for a 51-bit scan, up for a 49-bit scan.
TEST_F(IspFixture, WrongScanLengthMisplacesTheImage) {
  enter_isp();
  erase(erase_clocks);
  jtag.scan_ir(op_fpgm);
  const uint64_t strobe = isp_image(word_address(2, 14), 0x0000f000, 3);
  jtag.scan_dr(strobe << 1, 51, row_clocks);  // lands as `strobe`: programmed
  EXPECT_EQ(chip.fuses().word(2, 14), 0x00003000u);
  jtag.scan_dr(strobe, 49, row_clocks);  // lands as strobe << 1: control 10 starts nothing
  EXPECT_EQ(fpgm_status(), 1u) << "no new operation started";
  jtag.scan_dr(strobe, 51, row_clocks);  // lands as strobe >> 1: control 01, no strobe
  EXPECT_EQ(chip.counters().rows_programmed, 1u);
}

// The retry path of a byte-code player: Exit1 -> Pause -> Exit2 -> Shift ->
// Exit1 -> Update shifts one more bit, so Update-DR sees the register moved
// by one and control bits taken from bits 1-2 of the image.
TEST_F(IspFixture, RetryThroughPauseAppliesTheRegisterShiftedByOne) {
  enter_isp();
  erase(erase_clocks);
  jtag.scan_ir(op_fpgm);
  const uint64_t image =
      isp_image(word_address(0, 0), 0x2, 0);  // bits 2..1 = 10 -> control 10 after the shift
  jtag.clock(true);
  jtag.clock(false);
  jtag.clock(false);
  for (int i = 0; i < 50; i++) jtag.clock(i == 49, (image >> i) & 1);
  for (bool tms : {false, true, false, true, true, false}) jtag.clock(tms, false);
  jtag.idle(row_clocks);
  EXPECT_EQ(chip.tap_state(), TapState::run_test_idle);
  EXPECT_EQ(chip.counters().rows_programmed, 0u);
  EXPECT_EQ(chip.fuses(), FuseArray());
}

TEST_F(IspFixture, WholeRandomMapErasesProgramsAndVerifies) {
  FuseArray design;
  fill_random(design, 6);
  fill_random(chip.fuses(), 7);  // old contents the erase must clear
  enter_isp();
  ASSERT_EQ(erase(erase_clocks), 1u);
  jtag.scan_ir(op_fpgm);
  for (int row = 0; row < fuse_rows; row++) {
    std::array<uint32_t, fuse_columns> words{};
    for (int col = 0; col < fuse_columns; col++) words[col] = design.word(row, col);
    program_row(row, words, row_clocks);
  }
  EXPECT_EQ(chip.fuses(), design);
  enter_isp();
  std::vector<uint16_t> addresses;
  for (int row = 0; row < fuse_rows; row++) {
    for (int col = 0; col < fuse_columns; col++) addresses.push_back(word_address(row, col));
  }
  auto read = verify(addresses);
  for (size_t i = 0; i < addresses.size(); i++) {
    int row = static_cast<int>(i) / fuse_columns, col = static_cast<int>(i) % fuse_columns;
    ASSERT_EQ(read[i], isp_image(addresses[i], design.word(row, col), 1)) << row << "," << col;
  }
}

TEST_F(IspFixture, ProgramWithoutEraseShowsOldOnesInVerify) {
  chip.fuses().set_word(9, 2, 0xf0f0f0f0);
  enter_isp();
  jtag.scan_ir(op_fpgm);
  std::array<uint32_t, fuse_columns> words{};
  words[2] = 0x0f0f0f0f;
  program_row(9, words, row_clocks);
  EXPECT_EQ(chip.fuses().word(9, 2), 0xffffffffu);
}

TEST_F(IspFixture, AutoIncrementInstructionsWalkTheWords) {
  enter_isp();
  erase(erase_clocks);
  jtag.scan_ir(op_fpgm);
  jtag.scan_dr(isp_image(word_address(4, 0), 0x11111111, 1), 50);
  jtag.scan_ir(op_fpgmi);
  for (int col = 1; col < fuse_columns; col++)
    jtag.scan_dr((uint64_t{0x01010101u * static_cast<unsigned>(col)} << 2) | (col == 14 ? 3 : 1),
                 34, col == 14 ? row_clocks : 0);
  EXPECT_EQ(chip.fuses().word(4, 0), 0x11111111u);
  EXPECT_EQ(chip.fuses().word(4, 5), 0x05050505u);
  EXPECT_EQ(chip.fuses().word(4, 14), 0x0e0e0e0eu);

  jtag.scan_ir(op_fvfy);
  jtag.scan_dr(isp_image(word_address(4, 4), 0, 3), 50, 1);
  jtag.scan_ir(op_fvfyi);
  uint64_t first = jtag.scan_dr(3, 34, 1);  // capture: word (4,4); starts read of (4,5)
  uint64_t second = jtag.scan_dr(3, 34, 1);
  EXPECT_EQ(first, (uint64_t{0x04040404} << 2) | 1);
  EXPECT_EQ(second, (uint64_t{0x05050505} << 2) | 1);
}

TEST_F(IspFixture, WriteProtectRefusesEraseAndProgramUntilIspex) {
  chip.set_protect_fuses(true, false);
  chip.fuses().set_word(20, 0, 0x1234);
  EXPECT_EQ(jtag.scan_ir(op_ispen), 0x05);
  EXPECT_EQ(erase(erase_clocks), 0u);
  jtag.scan_ir(op_fpgm);
  std::array<uint32_t, fuse_columns> ones;
  ones.fill(0xffffffff);
  program_row(21, ones, row_clocks);
  EXPECT_EQ(fpgm_status(), 0u);
  EXPECT_EQ(chip.fuses().word(20, 0), 0x1234u);
  EXPECT_EQ(chip.fuses().word(21, 1), 0u);
}

TEST_F(IspFixture, ProtectLatchesChangeOnlyAtIspex) {
  chip.set_protect_fuses(false, true);
  chip.fuses().set_word(0, 0, 0xdeadbeef);
  EXPECT_EQ(jtag.scan_ir(op_ispen), 0x09);
  auto read = verify({0});
  EXPECT_EQ(read[0], isp_image(0, 0, 1)) << "read-protected chip reads 0";
  EXPECT_EQ(erase(erase_clocks), 1u);
  EXPECT_EQ(jtag.scan_ir(op_ispex), 0x19) << "erased protect fuse not yet visible";
  EXPECT_EQ(jtag.scan_ir(op_bypass), 0x01);
}

TEST_F(IspFixture, StuckFuseShowsInVerify) {
  chip.set_stuck_fuse(fuse_number(2, 10, 9), true);
  enter_isp();
  erase(erase_clocks);
  auto read = verify({word_address(2, 10)});
  EXPECT_EQ(read[0], isp_image(word_address(2, 10), 1u << 9, 1));
}

TEST_F(IspFixture, UsercodeIsLatchedFromRowsSixAndSeven) {
  // "spi_" = 0x7370695f: bits 31-30 sit in row 6 column 0, bits 1-0 in row 7 column 7.
  const uint32_t usercode = 0x7370695f;
  for (int half = 0; half < 2; half++) {
    for (int col = 0; col < 8; col++) {
      uint32_t pair = (usercode >> ((half == 0 ? 16 : 0) + 2 * (7 - col))) & 3u;
      chip.fuses().set_word(6 + half, col, pair << 6);
    }
  }
  jtag.scan_ir(op_usercode);
  EXPECT_EQ(jtag.scan_dr(0, 32), 0u) << "latched at power-up from the erased array";
  jtag.scan_ir(op_ispex);
  jtag.scan_ir(op_usercode);
  EXPECT_EQ(jtag.scan_dr(0, 32), usercode);
}

TEST(ChipCopyTest, ChipIsAPlainValue) {
  Chip a;
  a.fuses().set_word(1, 1, 7);
  Chip b = a;
  b.fuses().set_word(1, 1, 0);
  EXPECT_EQ(a.fuses().word(1, 1), 7u);
}

}  // namespace
}  // namespace xc9572xl
