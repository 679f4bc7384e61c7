// The controller on the bus and on the board: attach state, reconnect, SOF,
// suspend and resume, the port C hook, and the faults a firmware mistake
// raises.
#include <string>
#include <vector>

#include "controller_fixture.h"

namespace {

using namespace an21xx;
using an21xx_test::Bytes;
using an21xx_test::ControllerTest;
using an21xx_test::Rig;
namespace op = an21xx_test::op;

// The controller counts as attached only with DISCOE set and DISCON clear, and RENUM does not
// change that. Each case uses a fresh Rig, so no state carries over between cases.
TEST(Attach, FollowsDisconAndDiscoe) {
  struct Case {
    uint8_t usbcs;
    bool attached;
  };
  const Case cases[] = {{bits::USBCS_DISCOE, true},
                        {0, false},
                        {bits::USBCS_DISCON, false},
                        {bits::USBCS_DISCOE | bits::USBCS_DISCON, false},
                        {bits::USBCS_DISCOE | bits::USBCS_RENUM, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.usbcs));
    Rig t;
    t.xw(reg::USBCS, k.usbcs);
    EXPECT_EQ(t.c.attached(), k.attached);
    t.expect_no_fault();
  }
}

TEST_F(ControllerTest, ReconnectShowsANewDeviceAtAddressZero) {
  renumerate_and_reset();
  // Request 5 with value 9 is SET_ADDRESS. The new address takes effect only after the zero-length
  // status IN that follows.
  ASSERT_EQ(setup(0x00, 5, 9, 0, 0), Handshake::ack);  // SET_ADDRESS 9
  Bytes status;
  ASSERT_EQ(in(0, status), Handshake::ack);
  ASSERT_EQ(c.address(), 9);
  uint32_t connections = c.connections();

  // While off the bus even the assigned address 9 gets no handshake.
  xw(reg::USBCS, bits::USBCS_RENUM | bits::USBCS_DISCON);  // drop off the bus
  EXPECT_FALSE(c.attached());
  EXPECT_EQ(c.setup_transaction(9, usb_setup_packet{}), Handshake::none);
  // Coming back counts one more connection and returns the address to 0. SETUP is still ignored
  // there until the host's bus reset enables the port.
  xw(reg::USBCS, bits::USBCS_RENUM | bits::USBCS_DISCOE);  // come back
  EXPECT_TRUE(c.attached());
  EXPECT_EQ(c.connections(), connections + 1);
  EXPECT_EQ(c.address(), 0);
  EXPECT_EQ(c.setup_transaction(0, usb_setup_packet{}), Handshake::none);  // port not enabled yet
  c.bus_reset();
  EXPECT_EQ(c.setup_transaction(0, usb_setup_packet{}), Handshake::ack);
}

// Each frame of kCyclesPerFrame cycles adds one to the 16-bit frame number read from USBFRAMEL and
// USBFRAMEH and sets SOF. Suspend sets SUSP, freezes the frame number and silences SETUP until
// resume.
TEST_F(ControllerTest, SofEveryFrameUpdatesTheFrameNumber) {
  renumerate_and_reset();
  xw(reg::USBIRQ, 0xFF);
  uint16_t before = uint16_t(xr(reg::USBFRAMEL) | xr(reg::USBFRAMEH) << 8);
  c.run_cycles(5 * kCyclesPerFrame);
  uint16_t after = uint16_t(xr(reg::USBFRAMEL) | xr(reg::USBFRAMEH) << 8);
  EXPECT_EQ(after - before, 5);
  EXPECT_TRUE(xr(reg::USBIRQ) & bits::USBIRQ_SOF);
  c.suspend_bus();
  EXPECT_TRUE(xr(reg::USBIRQ) & bits::USBIRQ_SUSP);
  before = uint16_t(xr(reg::USBFRAMEL) | xr(reg::USBFRAMEH) << 8);
  c.run_cycles(5 * kCyclesPerFrame);
  EXPECT_EQ(xr(reg::USBFRAMEL) | xr(reg::USBFRAMEH) << 8, before);  // no SOF while suspended
  EXPECT_EQ(c.setup_transaction(0, usb_setup_packet{}), Handshake::none);
  c.resume_bus();
  EXPECT_EQ(c.setup_transaction(0, usb_setup_packet{}), Handshake::ack);
}

// The firmware idles on suspend; resume wakes it through the resume interrupt
// and execution continues after the instruction that set IDLE.
TEST_F(ControllerTest, ResumeWakesAnIdle8051) {
  // The reset vector jumps to 0x0100, which enables the resume interrupt and global interrupts and
  // then sets IDLE. The handler at 0x0033 increments R4 and clears bit 4 of SFR 0xD8 before RETI.
  // R5 is incremented only by the instruction after the idle, so R4 = 1 and R5 = 1 after resume
  // show that the handler ran once and execution went on from there.
  const uint8_t kEresi = 0xDD;
  load(0x0000, op::ljmp(0x0100));
  load(0x0033, op::cat({op::inc_r(4), op::anl(0xD8, 0xEF), op::reti()}));
  load(0x0100, op::cat({op::setb(kEresi),
                        op::setb(an21xx_test::kEA),
                        {0x43, 0x87, 0x01},  // ORL PCON,#1: IDLE
                        op::inc_r(5),
                        op::sjmp_self()}));
  renumerate_and_reset();
  c.hold_cpu(false);
  // The 100 cycles are enough for the program to reach the instruction that sets IDLE before the
  // bus is suspended.
  c.run_cycles(100);
  c.suspend_bus();
  c.run_cycles(10 * kCyclesPerMs);
  EXPECT_TRUE(c.cpu().idle());
  EXPECT_EQ(c.cpu().reg(5), 0);
  c.resume_bus();
  EXPECT_FALSE(c.cpu().idle());
  EXPECT_EQ(c.cpu().reg(4), 1);
  EXPECT_EQ(c.cpu().reg(5), 1);
}

// Remote wake-up: the pin wakes the chip and sets WAKESRC (write 1 to clear);
// SIGRSUME then resumes the suspended bus.
TEST_F(ControllerTest, WakeupPinAndSigrsumeResumeTheBus) {
  renumerate_and_reset();
  c.suspend_bus();
  EXPECT_EQ(c.setup_transaction(0, usb_setup_packet{}), Handshake::none);
  c.wakeup_pin();
  EXPECT_TRUE(xr(reg::USBCS) & bits::USBCS_WAKESRC);
  // These two read-modify-writes pulse SIGRSUME. Because WAKESRC reads as 1, the first write puts
  // a 1 back into it, which clears it.
  xw(reg::USBCS, uint8_t(xr(reg::USBCS) | bits::USBCS_SIGRSUME));
  xw(reg::USBCS, uint8_t(xr(reg::USBCS) & ~bits::USBCS_SIGRSUME));
  EXPECT_FALSE(xr(reg::USBCS) & bits::USBCS_WAKESRC);  // the read-modify-write cleared it
  EXPECT_EQ(c.setup_transaction(0, usb_setup_packet{}), Handshake::ack);
}

// Records each port C change with the output latch, the enable mask and the cycle, and hands
// `inputs` to every PINSC read.
struct RecordingPins : PortCPins {
  struct Change {
    uint8_t outc, oec;
    uint64_t cycle;
  };
  std::vector<Change> changes;
  uint8_t inputs = 0;
  void port_c_changed(uint8_t outc, uint8_t oec, uint64_t cycle) override {
    changes.push_back({outc, oec, cycle});
  }
  uint8_t port_c_inputs(uint64_t) override { return inputs; }
};

TEST_F(ControllerTest, PortCReportsChangesAndReadsPins) {
  RecordingPins pins;
  c.connect_port_c(&pins);
  // The lone 0xF0 repeats MOVX with DPTR still at OUTC and A still 0x40, so only three changes are
  // reported.
  load(0x0000, op::cat({op::xwrite(reg::OEC, 0xD0),
                        op::xwrite(reg::OUTC, 0x40),
                        {0xF0},  // the same value again: no change
                        op::xwrite(reg::OUTC, 0x50),
                        op::sjmp_self()}));
  c.hold_cpu(false);
  c.run_cycles(200);
  ASSERT_EQ(pins.changes.size(), 3u);
  EXPECT_EQ(pins.changes[0].oec, 0xD0);
  EXPECT_EQ(pins.changes[1].outc, 0x40);
  EXPECT_EQ(pins.changes[2].outc, 0x50);
  EXPECT_LT(pins.changes[0].cycle, pins.changes[1].cycle);
  EXPECT_LT(pins.changes[1].cycle, pins.changes[2].cycle);
  EXPECT_LE(pins.changes[2].cycle, c.now());
  pins.inputs = 0xFF;  // TDO high; the outputs still show the latch
  // Bits enabled in OEC (0xD0) show the latch, 0x50 & 0xD0 = 0x50. The other bits (0x2F) come from
  // the pins, so all-high inputs read 0x7F and all-low inputs read 0x50.
  EXPECT_EQ(xr(reg::PINSC), 0x50 | 0x2F);
  pins.inputs = 0x00;
  EXPECT_EQ(xr(reg::PINSC), 0x50);
}

// AUTODATA reaches xdata at AUTOPTR and steps the pointer after each access,
// carrying from AUTOPTRL into AUTOPTRH.
TEST_F(ControllerTest, AutodataStepsAutoptrAfterEachAccess) {
  // The first AUTODATA write goes to 0x10FF and carries the pointer into 0x1100. The second goes
  // there and leaves the pointer at 0x1101. Resetting AUTOPTRL to 0x00 aims back at 0x1100, so the
  // read returns 0xA5 and steps the pointer again.
  xw(reg::AUTOPTRH, 0x10);
  xw(reg::AUTOPTRL, 0xFF);
  xw(reg::AUTODATA, 0x5A);
  xw(reg::AUTODATA, 0xA5);
  EXPECT_EQ(xr(0x10FF), 0x5A);
  EXPECT_EQ(xr(0x1100), 0xA5);
  EXPECT_EQ(xr(reg::AUTOPTRH), 0x11);
  EXPECT_EQ(xr(reg::AUTOPTRL), 0x01);
  xw(reg::AUTOPTRL, 0x00);
  EXPECT_EQ(xr(reg::AUTODATA), 0xA5);
  EXPECT_EQ(xr(reg::AUTOPTRL), 0x01);
}

// Each case makes one xdata access on a fresh Rig and requires a fault whose text names the
// address in hex, the register or the area. For example, writing 65 to 0x7FB7 must name IN1BC.
TEST(Faults, FirmwareMistakesStopTheRunWithTheAddress) {
  struct Case {
    const char* name;
    uint16_t addr;
    bool write;
    uint8_t value;
    const char* expect;
  };
  const Case cases[] = {
      {"reserved hole", 0x7FA4, false, 0, "7FA4"},
      {"no OUT0CS", 0x7FC4, true, 1, "7FC4"},
      {"I2C not modelled", 0x7FA5, false, 0, "I2CS"},
      {"isochronous data port", 0x7F60, true, 1, "OUT8DATA"},
      {"RAM top holds the buffers", 0x1B40, true, 1, "endpoint buffers"},
      {"outside every memory", 0x3000, false, 0, "3000"},
      {"alternate pin function", 0x7F95, true, 0x03, "PORTCCFG"},
      {"8051 setting 8051RES", 0x7F92, true, 0x01, "8051RES"},
      {"byte count above 64", 0x7FB7, true, 65, "IN1BC"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig t;
    if (k.write)
      t.xw(k.addr, k.value);
    else
      t.xr(k.addr);
    ASSERT_TRUE(t.c.fault());
    EXPECT_NE(t.c.fault()->what.find(k.expect), std::string::npos) << t.c.fault()->what;
  }
}

// AUTOPTR aimed at AUTODATA would make an AUTODATA access reach itself again
// and again; it stops the run instead.
TEST(Faults, AutodataReachingItselfStopsTheRun) {
  // Both a read and a write through AUTODATA must fault once AUTOPTR holds AUTODATA's own address.
  for (bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    Rig t;
    t.xw(reg::AUTOPTRH, uint8_t(reg::AUTODATA >> 8));
    t.xw(reg::AUTOPTRL, uint8_t(reg::AUTODATA));
    if (write)
      t.xw(reg::AUTODATA, 0x12);
    else
      t.xr(reg::AUTODATA);
    ASSERT_TRUE(t.c.fault());
    EXPECT_NE(t.c.fault()->what.find("AUTODATA"), std::string::npos) << t.c.fault()->what;
  }
}

TEST(Faults, FaultStopsTheCpuButNotTheBoardClock) {
  Rig t;
  // The xwrite takes bytes 0 to 5 (MOV DPTR 3, MOV A 2, MOVX 1), so the expected pc of 5 is the
  // faulting MOVX.
  t.load(0x0000, op::cat({op::xwrite(0x7FA4, 0), op::sjmp_self()}));
  t.c.hold_cpu(false);
  t.c.run_cycles(1000);
  ASSERT_TRUE(t.c.fault());
  EXPECT_EQ(t.c.fault()->pc, 5);
  uint64_t instructions = t.c.cpu().instructions();
  uint64_t before = t.c.now();
  // After the fault the clock still advances by exactly the cycles asked for, while the
  // instruction count stays where it was.
  t.c.run_cycles(1000);
  EXPECT_EQ(t.c.now(), before + 1000);
  EXPECT_EQ(t.c.cpu().instructions(), instructions);
}

}  // namespace

namespace {

TEST(Faults, FourKilobyteChipEndsItsRamAt0x0FFF) {
  // This controller is built with 0x1000 bytes of RAM, so 0x0FFF is its last byte and the first
  // access at 0x1000 faults with that address in the text.
  an21xx::Controller c(0x1000);
  c.xdata_write(0x0FFF, 0x12);
  EXPECT_EQ(c.xdata_read(0x0FFF), 0x12);
  EXPECT_FALSE(c.fault());
  c.xdata_read(0x1000);
  ASSERT_TRUE(c.fault());
  EXPECT_NE(c.fault()->what.find("1000"), std::string::npos);
}

}  // namespace
