// Behaviour of the core that s51 cannot show: this controller's cycle
// classes, its extra SFRs and interrupt sources, the bus access path, IDLE,
// timers and fault reports.
#include <gtest/gtest.h>

#include <vector>

#include "test_board.h"

using mcs51::Interrupt;
using mcs51::Stop;
using mcs51_test::SfrAccess;
using mcs51_test::TestBoard;

namespace {

constexpr uint8_t SJMP_SELF[] = {0x80, 0xFE};

struct CycleCase {
  const char* name;
  std::vector<uint8_t> setup;  // runs first, not counted
  std::vector<uint8_t> insn;
  int cycles;
};

// One instruction per timing class; the setup puts registers where the
// instruction needs them (CJNE taken and not taken, MOVX stretch).
TEST(Mcs51Cycles, EachTimingClassTakesItsCycles) {
  const CycleCase cases[] = {
      {"MOV A,R0", {}, {0xE8}, 1},
      {"INC @R1", {}, {0x07}, 1},
      {"MOV A,#", {}, {0x74, 0x12}, 2},
      {"MOV 30h,31h", {}, {0x85, 0x31, 0x30}, 3},
      {"INC DPTR", {}, {0xA3}, 3},
      {"SJMP +0", {}, {0x80, 0x00}, 3},
      {"AJMP next", {}, {0x01, 0x02}, 3},
      {"DJNZ R0", {}, {0xD8, 0x00}, 3},
      {"LCALL", {}, {0x12, 0x00, 0x03}, 4},
      {"JB not taken", {}, {0x20, 0x00, 0x00}, 4},
      {"CJNE taken", {}, {0xB4, 0x01, 0x00}, 4},
      {"CJNE not taken", {0x74, 0x01}, {0xB4, 0x01, 0x00}, 4},
      {"DJNZ direct", {}, {0xD5, 0x30, 0x00}, 4},
      {"MUL AB", {}, {0xA4}, 5},
      {"DIV AB", {}, {0x84}, 5},
      {"MOVX CKCON=0", {0x75, 0x8E, 0x00}, {0xE0}, 2},
      {"MOVX CKCON=1 (reset)", {}, {0xE0}, 3},
      {"MOVX @R0 CKCON=7", {0x75, 0x8E, 0x07}, {0xF2}, 9},
  };
  for (const CycleCase& k : cases) {
    SCOPED_TRACE(k.name);
    TestBoard board;
    std::vector<uint8_t> code = k.setup;
    code.insert(code.end(), k.insn.begin(), k.insn.end());
    code.insert(code.end(), {0x00, 0x00, 0x00, 0x00});
    for (size_t i = 0; i < code.size(); ++i) board.load(static_cast<uint16_t>(i), {code[i]});
    while (board.cpu.pc() < k.setup.size()) board.cpu.step();
    EXPECT_EQ(board.cpu.step(), k.cycles);
    EXPECT_FALSE(board.cpu.fault());
  }
}

TEST(Mcs51Pointers, IncDpsTogglesBetweenTheTwoDataPointers) {
  TestBoard board;
  // MOV DPTR,#1234h; INC DPS; MOV DPTR,#5678h; INC DPS; INC DPTR; MOV 86h,#0FFh
  board.load(0,
             {0x90, 0x12, 0x34, 0x05, 0x86, 0x90, 0x56, 0x78, 0x05, 0x86, 0xA3, 0x75, 0x86, 0xFF});
  board.load(14, {SJMP_SELF[0], SJMP_SELF[1]});
  ASSERT_EQ(board.cpu.run_until(1000, true), Stop::self_jump);
  const auto& sfr = board.cpu.state().sfr;
  EXPECT_EQ(sfr[0x82 - 0x80], 0x35);  // DPTR0 incremented after two toggles
  EXPECT_EQ(sfr[0x83 - 0x80], 0x12);
  EXPECT_EQ(sfr[0x84 - 0x80], 0x78);
  EXPECT_EQ(sfr[0x85 - 0x80], 0x56);
  EXPECT_EQ(sfr[0x86 - 0x80], 0x01);  // bits 7-1 of DPS read 0
  EXPECT_EQ(board.cpu.dptr(), 0x5678);
}

TEST(Mcs51Pointers, MovxAtRiTakesItsHighByteFromMpage) {
  TestBoard board;
  // MOV 92h,#12h; MOV R0,#34h; MOV A,#5Ah; MOVX @R0,A; MOVX A,@R0 via R1
  board.load(0,
             {0x75, 0x92, 0x12, 0x78, 0x34, 0x74, 0x5A, 0xF2, 0x79, 0x34, 0xE4, 0xE3, 0x80, 0xFE});
  ASSERT_EQ(board.cpu.run_until(1000, true), Stop::self_jump);
  EXPECT_EQ(board.ram[0x1234], 0x5A);
  EXPECT_EQ(board.cpu.a(), 0x5A);
}

// Bit and read-modify-write instructions on an SFR the bus owns must read it
// once and write the final byte through the bus.
TEST(Mcs51BusPath, BitAndReadModifyWriteInstructionsWriteTheFinalByteThroughTheBus) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t initial;
    std::vector<SfrAccess> expected;
  };
  const Case cases[] = {
      {"SETB 0B3h", {0xD2, 0xB3}, 0x01, {{false, 0xB0, 0x01}, {true, 0xB0, 0x09}}},
      {"CLR 0B0h", {0xC2, 0xB0}, 0x03, {{false, 0xB0, 0x03}, {true, 0xB0, 0x02}}},
      {"CPL 0B7h", {0xB2, 0xB7}, 0x00, {{false, 0xB0, 0x00}, {true, 0xB0, 0x80}}},
      {"JBC 0B1h set", {0x10, 0xB1, 0x00}, 0x02, {{false, 0xB0, 0x02}, {true, 0xB0, 0x00}}},
      {"JBC 0B1h clear", {0x10, 0xB1, 0x00}, 0x00, {{false, 0xB0, 0x00}}},
      {"ORL B0h,#0F0h", {0x43, 0xB0, 0xF0}, 0x05, {{false, 0xB0, 0x05}, {true, 0xB0, 0xF5}}},
      {"INC B0h", {0x05, 0xB0}, 0xFF, {{false, 0xB0, 0xFF}, {true, 0xB0, 0x00}}},
      {"MOV B0h,#7", {0x75, 0xB0, 0x07}, 0x00, {{true, 0xB0, 0x07}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestBoard board;
    board.bus_sfrs[0xB0] = k.initial;
    for (size_t i = 0; i < k.code.size(); ++i) board.load(static_cast<uint16_t>(i), {k.code[i]});
    board.cpu.step();
    EXPECT_FALSE(board.cpu.fault());
    EXPECT_EQ(board.log, k.expected);
  }
}

TEST(Mcs51BusPath, AutovectorByteIsAskedOnlyOnTheFetchOf0045) {
  TestBoard board;
  uint8_t vector = 0x2C;
  board.autovector = &vector;
  board.load(0x0043, {0x02, 0x04, 0x00});  // LJMP 0400h; the bus substitutes 0x2C
  board.load(0x042C, {0x80, 0xFE});
  board.load(0x0000, {0x90, 0x00, 0x45, 0xE4, 0x93, 0xF8, 0x02, 0x00, 0x43});  // MOVC first
  ASSERT_EQ(board.cpu.run_until(1000, true), Stop::self_jump);
  EXPECT_EQ(board.cpu.reg(0), 0x00);  // MOVC saw the stored byte
  EXPECT_EQ(board.cpu.pc(), 0x042C);
  EXPECT_EQ(board.autovector_fetches, 1);
}

struct FaultCase {
  const char* name;
  std::vector<uint8_t> code;
  uint16_t pc;
  const char* what;
};

TEST(Mcs51Faults, EachFirmwareMistakeStopsTheRunWithAReport) {
  const FaultCase cases[] = {
      {"illegal opcode", {0x00, 0xA5}, 0x0001, "illegal opcode 0xA5"},
      {"stack overflow", {0x75, 0x81, 0xFF, 0xC0, 0xE0}, 0x0003, "stack pointer wrapped past 0xFF"},
      {"stack underflow",
       {0x75, 0x81, 0x00, 0xD0, 0xE0},
       0x0003,
       "stack pointer wrapped below 0x00"},
      {"jump into unloaded memory",
       {0x02, 0x10, 0x00},
       0x1000,
       "fetch from unloaded code address 0x1000"},
      {"operand byte unloaded", {0x00, 0x02}, 0x0001, "fetch from unloaded code address 0x0002"},
      {"unmodelled SFR read", {0xE5, 0x99}, 0x0000, "read of unmodelled SFR 0x99"},
      {"unmodelled SFR bit write", {0xD2, 0xC8}, 0x0000, "read of unmodelled SFR 0xC8"},
      {"unmodelled SFR write", {0x75, 0x80, 0x12}, 0x0000, "write of 0x12 to unmodelled SFR 0x80"},
      {"MOVC from unloaded",
       {0x90, 0x10, 0x00, 0xE4, 0x93},
       0x0004,
       "MOVC from unloaded code address 0x1000"},
      {"STOP mode", {0x75, 0x87, 0x02}, 0x0000, "STOP mode (PCON.1) is not modelled"},
      {"xdata the bus rejects", {0x90, 0x20, 0x00, 0xE0}, 0x0003, "xdata read outside RAM"},
      {"timer gate mode",
       {0x75, 0x89, 0x09, 0xD2, 0x8C},
       0x0003,
       "timer counter or gate mode (TMOD C/T, GATE) is not modelled"},
  };
  for (const FaultCase& k : cases) {
    SCOPED_TRACE(k.name);
    TestBoard board;
    for (size_t i = 0; i < k.code.size(); ++i) board.load(static_cast<uint16_t>(i), {k.code[i]});
    EXPECT_EQ(board.cpu.run_until(1000, true), Stop::fault);
    ASSERT_TRUE(board.cpu.fault());
    EXPECT_EQ(board.cpu.fault()->pc, k.pc);
    EXPECT_EQ(board.cpu.fault()->what, k.what);
    uint64_t cycles = board.cpu.cycles();
    EXPECT_EQ(board.cpu.step(), 0);  // a stored fault holds the core
    EXPECT_EQ(board.cpu.cycles(), cycles);
  }
}

// ---- interrupts --------------------------------------------------------------

// Loads a program whose vectors each record their arrival in IRAM 30h.. and
// return; the main code is given by the case.
void load_recording_vectors(TestBoard& board) {
  // At every vector: MOV @R1,#vector; INC R1; RETI  (R1 is the log pointer)
  for (uint16_t v : mcs51::kVectors) {
    board.load(v, {0x77, static_cast<uint8_t>(v), 0x09, 0x32});
  }
}

TEST(Mcs51Interrupts, UsbInterruptVectorsTo0043OnlyWhenEnabled) {
  TestBoard board;
  board.load(0x0043, {0x77, 0x43, 0x09, 0x53, 0x91, 0xEF, 0x32});  // log; ANL EXIF,#0EFh; RETI
  // MOV R1,#30h; SETB EA; NOP; NOP; MOV 0E8h,#0E1h (EUSB); NOP; NOP; SJMP $
  board.load(0x0100,
             {0x79, 0x30, 0xD2, 0xAF, 0x00, 0x00, 0x75, 0xE8, 0xE1, 0x00, 0x00, 0x80, 0xFE});
  board.load(0x0000, {0x02, 0x01, 0x00});
  board.cpu.run_until(8);  // through SETB EA
  board.cpu.raise_usb();
  EXPECT_EQ(board.cpu.state().sfr[0x91 - 0x80], 0x18);  // EXIF.4 set, bit 3 reads 1
  ASSERT_EQ(board.cpu.run_until(1000, true), Stop::self_jump);
  EXPECT_EQ(board.cpu.read_iram(0x30), 0x43);
  EXPECT_EQ(board.cpu.reg(1), 0x31);  // taken once: the ISR cleared EXIF.4
  EXPECT_EQ(board.cpu.state().sfr[0x91 - 0x80], 0x08);
  EXPECT_EQ(board.cpu.state().in_service, 0);
}

TEST(Mcs51Interrupts, PriorityLevelsAndNaturalOrderDecideTheOrderOfEntry) {
  struct Case {
    const char* name;
    uint8_t ip;   // IP value
    uint8_t eip;  // EIP value
    std::vector<Interrupt> raised;
    std::vector<uint8_t> order;  // vectors' low bytes in the order the ISRs start
  };
  // The ISRs re-enable nothing and clear their flag only by hardware (timers)
  // or not at all (USB); enabled sources are timer 0, timer 1 and USB.
  const Case cases[] = {
      {"natural order at one level",
       0x00,
       0x00,
       {Interrupt::usb, Interrupt::timer1, Interrupt::timer0},
       {0x0B, 0x1B, 0x43, 0x43, 0x43}},
      {"high level first", 0x00, 0x01, {Interrupt::timer0, Interrupt::usb}, {0x43}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestBoard board;
    load_recording_vectors(board);
    // LJMP 100h. There: MOV R1,#30h; MOV IP,#ip; MOV EIP,#eip; MOV IE,#8Ah;
    // MOV EIE,#0E1h; SJMP $
    board.load(0, {0x02, 0x01, 0x00});
    board.load(0x100, {0x79, 0x30, 0x75, 0xB8, k.ip, 0x75, 0xF8, k.eip, 0x75, 0xA8, 0x8A, 0x75,
                       0xE8, 0xE1, 0x80, 0xFE});
    board.cpu.run_until(10, true);  // up to the IE write
    for (Interrupt i : k.raised) board.cpu.raise(i);
    board.cpu.run_until(200);
    std::vector<uint8_t> order;
    for (uint8_t a = 0x30; a < board.cpu.reg(1) && order.size() < k.order.size(); ++a) {
      order.push_back(board.cpu.read_iram(a));
    }
    EXPECT_EQ(order, k.order);
  }
}

TEST(Mcs51Interrupts, HighLevelInterruptsALowLevelServiceRoutineButNotTheReverse) {
  TestBoard board;
  // Timer 0 (low) ISR: record, raise nothing, wait in a loop until R7 set.
  // Timer 0 ISR: MOV @R1,#0Bh; INC R1; CJNE R7,#1,* (loops to itself); RETI
  board.load(0x000B, {0x77, 0x0B, 0x09, 0xBF, 0x01, 0xFD, 0x32});
  // USB ISR (high): MOV @R1,#43h; INC R1; MOV R7,#1; ANL EXIF,#0EFh; RETI
  board.load(0x0043, {0x77, 0x43, 0x09, 0x7F, 0x01, 0x53, 0x91, 0xEF, 0x32});
  // LJMP 100h. There: MOV R1,#30h; MOV EIP,#0E1h; MOV EIE,#0E1h; MOV IE,#82h; SJMP $
  board.load(0, {0x02, 0x01, 0x00});
  board.load(0x100, {0x79, 0x30, 0x75, 0xF8, 0xE1, 0x75, 0xE8, 0xE1, 0x75, 0xA8, 0x82, 0x80, 0xFE});
  ASSERT_EQ(board.cpu.run_until(100, true), Stop::self_jump);
  board.cpu.raise(Interrupt::timer0);
  board.cpu.run_until(60);
  EXPECT_EQ(board.cpu.state().in_service, 0x01);  // low level running, spinning on R7
  board.cpu.raise_usb();
  board.cpu.run_until(200);
  EXPECT_EQ(board.cpu.read_iram(0x30), 0x0B);
  EXPECT_EQ(board.cpu.read_iram(0x31), 0x43);
  EXPECT_EQ(board.cpu.state().in_service, 0x00);
  EXPECT_EQ(board.cpu.sp(), 0x07);
}

TEST(Mcs51Interrupts, ResumeInterruptsEvenAHighLevelServiceRoutine) {
  TestBoard board;
  // Resume ISR: MOV @R1,#33h; INC R1; ANL EICON,#0EFh; RETI
  board.load(0x0033, {0x77, 0x33, 0x09, 0x53, 0xD8, 0xEF, 0x32});
  // USB ISR (high): MOV @R1,#43h; INC R1; NOP x3; MOV @R1,#0C3h; INC R1; ANL EXIF,#0EFh; RETI
  board.load(0x0043,
             {0x77, 0x43, 0x09, 0x00, 0x00, 0x00, 0x77, 0xC3, 0x09, 0x53, 0x91, 0xEF, 0x32});
  // LJMP 100h. There: MOV R1,#30h; MOV EIP,#0E1h; MOV EIE,#0E1h; MOV EICON,#60h (ERESI);
  // MOV IE,#80h; SJMP $
  board.load(0, {0x02, 0x01, 0x00});
  board.load(0x100, {0x79, 0x30, 0x75, 0xF8, 0xE1, 0x75, 0xE8, 0xE1, 0x75, 0xD8, 0x60, 0x75, 0xA8,
                     0x80, 0x80, 0xFE});
  ASSERT_EQ(board.cpu.run_until(100, true), Stop::self_jump);
  board.cpu.raise_usb();
  board.cpu.step();  // entry
  board.cpu.step();  // MOV @R1,#43h
  board.cpu.step();  // INC R1
  board.cpu.raise_resume();
  board.cpu.run_until(300);
  const uint8_t expected[] = {0x43, 0x33, 0xC3};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(board.cpu.read_iram(static_cast<uint8_t>(0x30 + i)), expected[i]);
  EXPECT_EQ(board.cpu.state().in_service, 0);
}

TEST(Mcs51Interrupts, OneInstructionRunsAfterRetiBeforeTheNextInterrupt) {
  TestBoard board;
  // Timer 0 ISR: RETI at once. Main: MOV IE,#82h; INC R2 loop.
  board.load(0x000B, {0x32});
  board.load(0, {0x75, 0xA8, 0x82, 0x0A, 0x80, 0xFD});
  board.cpu.step();  // IE written
  board.cpu.raise(Interrupt::timer0);
  board.cpu.step();  // holdoff after the IE write: INC R2
  EXPECT_EQ(board.cpu.reg(2), 1);
  EXPECT_EQ(board.cpu.step(), 1);  // entry
  EXPECT_EQ(board.cpu.pc(), 0x000B);
  board.cpu.raise(Interrupt::timer0);
  board.cpu.step();  // RETI
  board.cpu.step();  // the interrupted code's next instruction: SJMP
  EXPECT_EQ(board.cpu.pc(), 0x0003);
  board.cpu.step();
  EXPECT_EQ(board.cpu.pc(), 0x000B);
}

TEST(Mcs51Interrupts, IdleStopsExecutionUntilAnEnabledInterrupt) {
  TestBoard board;
  board.load(0x0043, {0x53, 0x91, 0xEF, 0x32});  // ANL EXIF,#0EFh; RETI
  // MOV IE,#80h; MOV EIE,#0E1h; ORL PCON,#1; INC R3; SJMP $
  board.load(0, {0x75, 0xA8, 0x80, 0x75, 0xE8, 0xE1, 0x43, 0x87, 0x01, 0x0B, 0x80, 0xFE});
  board.cpu.run_until(10'000, true);
  EXPECT_TRUE(board.cpu.idle());
  EXPECT_EQ(board.cpu.cycles(), 10'000u);  // idle time passes without instructions
  uint64_t executed = board.cpu.instructions();
  EXPECT_EQ(board.cpu.reg(3), 0);
  board.cpu.raise_usb();
  ASSERT_EQ(board.cpu.run_until(20'000, true), Stop::self_jump);
  EXPECT_FALSE(board.cpu.idle());
  EXPECT_EQ(board.cpu.reg(3), 1);  // resumed after the instruction that set IDLE
  EXPECT_EQ(board.cpu.instructions(), executed + 4);
  EXPECT_EQ(board.cpu.state().sfr[0x87 - 0x80] & 1, 0);
}

TEST(Mcs51Interrupts, AnInterruptPendingOnEntryToIdleIsTakenAfterOneIdleCycle) {
  TestBoard board;
  board.load(0x000B, {0x0C, 0x32});  // INC R4; RETI
  // MOV IE,#82h; SJMP $ (IDLE and a holdoff set by hand, as after an IE write)
  board.load(0, {0x75, 0xA8, 0x82, 0x80, 0xFE});
  board.cpu.step();
  board.cpu.state().idle = true;
  board.cpu.state().holdoff = true;
  board.cpu.raise(Interrupt::timer0);
  board.cpu.run_until(50);
  EXPECT_EQ(board.cpu.reg(4), 1);
  EXPECT_FALSE(board.cpu.idle());
}

TEST(Mcs51Interrupts, ResumeWakesTheCoreEvenWithItsInterruptDisabled) {
  TestBoard board;
  board.load(0, {0x43, 0x87, 0x01, 0x0B, 0x80, 0xFE});  // ORL PCON,#1; INC R3; SJMP $
  board.cpu.run_until(100, true);
  ASSERT_TRUE(board.cpu.idle());
  board.cpu.raise_resume();
  ASSERT_EQ(board.cpu.run_until(200, true), Stop::self_jump);
  EXPECT_EQ(board.cpu.reg(3), 1);
  EXPECT_EQ(board.cpu.state().sfr[0xD8 - 0x80] & 0x10, 0x10);  // RESI stays for software
}

// ---- timers --------------------------------------------------------------------

TEST(Mcs51Timers, Timer0CountsEveryCycleOrEveryThirdCycleByCkcon) {
  struct Case {
    const char* name;
    uint8_t ckcon;
    uint8_t tmod;
    uint8_t th0, tl0;
    uint64_t run;  // cycles after TR0 set
    uint8_t expect_th0, expect_tl0;
    bool overflowed;
  };
  const Case cases[] = {
      {"mode 1 at CLK24/4", 0x08, 0x01, 0xFF, 0xF0, 15, 0xFF, 0xFF, false},
      {"mode 1 overflow", 0x08, 0x01, 0xFF, 0xF0, 16, 0x00, 0x00, true},
      {"mode 1 at CLK24/12", 0x00, 0x01, 0x00, 0x00, 30, 0x00, 10, false},
      {"mode 2 reload", 0x08, 0x02, 0x80, 0xFE, 3, 0x80, 0x81, true},
      {"mode 0 thirteen bits", 0x08, 0x00, 0x00, 0x1F, 1, 0x01, 0x00, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestBoard board;
    // MOV CKCON,#; MOV TMOD,#; MOV TH0,#; MOV TL0,#; SETB TR0; then NOPs
    board.load(0, {0x75, 0x8E, k.ckcon, 0x75, 0x89, k.tmod, 0x75, 0x8C, k.th0, 0x75, 0x8A, k.tl0,
                   0xD2, 0x8C});
    for (uint16_t a = 14; a < 200; ++a) board.load(a, {0x00});
    board.cpu.run_until(12);
    ASSERT_EQ(board.cpu.pc(), 12);
    board.cpu.step();  // SETB TR0: the timer counts from the end of this instruction
    uint64_t start = board.cpu.cycles();
    board.cpu.run_until(start + k.run);
    const auto& sfr = board.cpu.state().sfr;
    EXPECT_EQ(sfr[0x8C - 0x80], k.expect_th0);
    EXPECT_EQ(sfr[0x8A - 0x80], k.expect_tl0);
    EXPECT_EQ((sfr[0x88 - 0x80] & 0x20) != 0, k.overflowed);
  }
}

// P is computed from A whatever is written to PSW (s51 keeps the written bit).
TEST(Mcs51Flags, ParityFollowsTheAccumulatorAfterAWriteToPsw) {
  TestBoard board;
  // MOV A,#08h; MOV PSW,A; MOV 30h,PSW; CLR A; MOV PSW,#01h; MOV 31h,PSW
  board.load(0, {0x74, 0x08, 0xF5, 0xD0, 0x85, 0xD0, 0x30, 0xE4, 0x75, 0xD0, 0x01, 0x85, 0xD0, 0x31,
                 0x80, 0xFE});
  ASSERT_EQ(board.cpu.run_until(100, true), Stop::self_jump);
  EXPECT_EQ(board.cpu.read_iram(0x30), 0x09);
  EXPECT_EQ(board.cpu.read_iram(0x31), 0x00);
}

TEST(Mcs51State, ASnapshotIsACopyThatResumesIdentically) {
  TestBoard board;
  // A loop that mixes arithmetic and the stack: R2 counts, A accumulates.
  board.load(0,
             {0x7A, 0x00, 0x0A, 0xEA, 0x25, 0x30, 0xF5, 0x30, 0xC0, 0xE0, 0xD0, 0xF0, 0x80, 0xF4});
  board.cpu.run_until(100);
  mcs51::State saved = board.cpu.state();
  board.cpu.run_until(1000);
  mcs51::State first = board.cpu.state();
  board.cpu.state() = saved;
  board.cpu.run_until(1000);
  EXPECT_EQ(board.cpu.state().iram, first.iram);
  EXPECT_EQ(board.cpu.state().sfr, first.sfr);
  EXPECT_EQ(board.cpu.pc(), first.pc);
}

TEST(Mcs51State, ResetRestoresTheControllersSfrValuesAndKeepsIram) {
  TestBoard board;
  board.load(0, {0x75, 0x81, 0x40, 0x75, 0x30, 0x99, 0x75, 0x8E, 0x00, 0x80, 0xFE});
  board.cpu.run_until(100, true);
  board.cpu.reset();
  const auto& s = board.cpu.state();
  EXPECT_EQ(board.cpu.sp(), 0x07);
  EXPECT_EQ(board.cpu.pc(), 0x0000);
  EXPECT_EQ(s.sfr[0x8E - 0x80], 0x01);  // CKCON
  EXPECT_EQ(s.sfr[0x91 - 0x80], 0x08);  // EXIF
  EXPECT_EQ(s.sfr[0xD8 - 0x80], 0x40);  // EICON
  EXPECT_EQ(s.sfr[0xE8 - 0x80], 0xE0);  // EIE
  EXPECT_EQ(s.sfr[0xF8 - 0x80], 0xE0);  // EIP
  EXPECT_EQ(s.sfr[0x87 - 0x80], 0x30);  // PCON
  EXPECT_EQ(board.cpu.read_iram(0x30), 0x99);
  EXPECT_EQ(board.cpu.cycles(), 0u);
}

}  // namespace
