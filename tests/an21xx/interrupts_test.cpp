// USB interrupts as the 8051 sees them: autovector priority and IVEC, the
// INT2 edge and the order in which handlers clear EXIF and the request bit,
// request bits without enables, write-1-to-clear.
#include "controller_fixture.h"

namespace {

using namespace an21xx;
using an21xx_test::Bytes;
namespace op = an21xx_test::op;

constexpr uint16_t kMain = 0x0100;
constexpr uint16_t kTable = 0x0400;
constexpr uint8_t kLiteralLow = 0x08;  // the byte stored at 0x0045

struct InterruptRig : an21xx_test::Rig {
  // Reset vector, INT2 vector `LJMP table+8` and a main loop that enables
  // INT2 and spins; R7 starts at 0xEE.
  void load_frame() {
    load(0x0000, op::ljmp(kMain));
    load(0x0043, {0x02, uint8_t(kTable >> 8), kLiteralLow});
    load(kMain, op::cat({op::mov_r(7, 0xEE), op::setb(an21xx_test::kEUSB),
                         op::setb(an21xx_test::kEA), op::sjmp_self()}));
  }
  // Every table slot records its own offset in R7 and stops there.
  void load_recording_table() {
    for (uint8_t offset = 0; offset <= 0x54; offset += 4)
      load(uint16_t(kTable + offset), op::cat({op::mov_r(7, offset), op::sjmp_self()}));
  }
  void start() {
    renumerate_and_reset();
    xw(reg::USBIRQ, 0xFF);
    c.hold_cpu(false);
    c.run_cycles(100);
  }
  void make_sudav() { ASSERT_EQ(setup(0x80, 6, 0x0100, 0, 18), Handshake::ack); }
  void make_out2() {
    xw(reg::OUT07VAL, 0x04);
    xw(reg::OUT2BC, 0);
    ASSERT_EQ(out(2, {0x55}), Handshake::ack);
  }
};

TEST(UsbInterrupts, AutovectorPicksTheHighestPendingSource) {
  struct Case {
    const char* name;
    bool aven, sudav, out2;
    uint8_t slot;
  };
  const Case cases[] = {
      {"AVEN=0: the literal target", false, true, true, kLiteralLow},
      {"SUDAV and OUT2: SUDAV first", true, true, true, 0x00},
      {"only OUT2", true, false, true, 0x2C},
      {"only SUDAV", true, true, false, 0x00},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    InterruptRig t;
    t.load_frame();
    t.load_recording_table();
    t.start();
    if (k.aven) t.xw(reg::USBBAV, bits::USBBAV_AVEN);
    if (k.sudav) t.make_sudav();
    if (k.out2) t.make_out2();
    EXPECT_EQ(t.c.cpu().reg(7), 0xEE);  // nothing enabled yet
    t.xw(reg::USBIEN, bits::USBIRQ_SUDAV);
    t.xw(reg::OUT07IEN, 0x04);
    uint8_t ivec = t.xr(reg::IVEC);
    t.c.run_cycles(200);
    EXPECT_EQ(t.c.cpu().reg(7), k.slot);
    EXPECT_EQ(t.c.cpu().pc(), kTable + k.slot + 2);
    if (k.aven) {
      EXPECT_EQ(ivec, k.slot);
    }
    t.expect_no_fault();
  }
}

// Handlers for SUDAV (slot 0) and OUT2 (slot 0x2C) that clear EXIF.4 and their
// request bit in the given order and count runs in R6.
Bytes handler(uint16_t irq_reg, uint8_t bit, bool exif_first) {
  Bytes clear_exif = op::anl(an21xx_test::kEXIF, 0xEF);
  Bytes clear_irq = op::xwrite(irq_reg, bit);
  return op::cat({exif_first ? clear_exif : clear_irq, exif_first ? clear_irq : clear_exif,
                  op::inc_r(6), op::reti()});
}

TEST(UsbInterrupts, SecondPendingSourceSurvivesOnlyWhenExifIsClearedFirst) {
  struct Case {
    const char* name;
    bool exif_first;
    int runs;
    uint8_t out_left;
  };
  const Case cases[] = {{"EXIF, then the request bit", true, 2, 0x00},
                        {"request bit, then EXIF: the second edge is lost", false, 1, 0x04}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    InterruptRig t;
    t.load_frame();
    t.load(kTable + 0x00, op::ljmp(0x0600));
    t.load(kTable + 0x2C, op::ljmp(0x0700));
    t.load(0x0600, handler(reg::USBIRQ, bits::USBIRQ_SUDAV, k.exif_first));
    t.load(0x0700, handler(reg::OUT07IRQ, 0x04, k.exif_first));
    t.start();
    t.xw(reg::USBBAV, bits::USBBAV_AVEN);
    t.make_sudav();
    t.make_out2();
    t.xw(reg::USBIEN, bits::USBIRQ_SUDAV);
    t.xw(reg::OUT07IEN, 0x04);
    t.c.run_cycles(2000);
    EXPECT_EQ(t.c.cpu().reg(6), k.runs);
    EXPECT_EQ(t.xr(reg::OUT07IRQ), k.out_left);
    t.expect_no_fault();
  }
}

TEST(UsbInterrupts, RequestWithoutEnableRaisesNothingButStaysReadable) {
  InterruptRig t;
  t.load_frame();
  t.load_recording_table();
  t.start();
  t.make_out2();
  t.c.run_cycles(500);
  EXPECT_EQ(t.c.cpu().reg(7), 0xEE);
  EXPECT_EQ(t.c.cpu().state().sfr[0x91 - 0x80] & 0x10, 0);  // EXIF.4 clear
  EXPECT_EQ(t.xr(reg::OUT07IRQ), 0x04);
  t.expect_no_fault();
}

TEST(UsbInterrupts, WriteOneClearsOnlyThatBit) {
  InterruptRig t;
  t.renumerate_and_reset();  // URES
  t.make_sudav();            // SUTOK + SUDAV
  EXPECT_EQ(t.xr(reg::USBIRQ), bits::USBIRQ_URES | bits::USBIRQ_SUTOK | bits::USBIRQ_SUDAV);
  t.xw(reg::USBIRQ, bits::USBIRQ_SUDAV);
  EXPECT_EQ(t.xr(reg::USBIRQ), bits::USBIRQ_URES | bits::USBIRQ_SUTOK);
  t.xw(reg::USBIRQ, 0x00);
  EXPECT_EQ(t.xr(reg::USBIRQ), bits::USBIRQ_URES | bits::USBIRQ_SUTOK);
  t.expect_no_fault();
}

}  // namespace
