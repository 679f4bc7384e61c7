// The register map table: addresses where the controller's manual puts them,
// no overlaps, the manual's reset values, SFRs agreeing with the core.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "an21xx.h"
#include "mcs51.h"
#include "regmap.h"

namespace {

using namespace an21xx;

// registers() reports its entry count through the reference. Each address must lie in
// 0x7F60-0x7FFF and appear once, since set::insert returns false for a duplicate. find_register
// must return that very entry, not a copy. Every buffer byte is then checked against the register
// addresses.
TEST(RegisterMap, EveryRegisterSitsInTheWindowOnceAndOutsideTheBuffers) {
  int count = 0;
  const RegisterInfo* regs = registers(count);
  ASSERT_GT(count, 100);
  std::set<uint16_t> seen;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(regs[i].name);
    EXPECT_GE(regs[i].addr, 0x7F60);
    EXPECT_LE(regs[i].addr, 0x7FFF);
    EXPECT_TRUE(seen.insert(regs[i].addr).second);
    EXPECT_EQ(find_register(regs[i].addr), &regs[i]);
  }
  int nbuf = 0;
  const BufferInfo* bufs = buffers(nbuf);
  for (int i = 0; i < nbuf; ++i)
    for (uint16_t a = bufs[i].addr; a < bufs[i].addr + bufs[i].size; ++a)
      EXPECT_EQ(seen.count(a), 0u) << bufs[i].name << " overlaps a register at " << a;
}

// Worked examples: IN1BUF sits at 0x7F00 - 0x80 = 0x7E80 and OUT1BUF at 0x7EC0 - 0x80 = 0x7E40. A
// buffer missing from the table is simply not checked.
TEST(RegisterMap, EndpointLayoutFollowsTheManualsFormulas) {
  int nbuf = 0;
  const BufferInfo* bufs = buffers(nbuf);
  for (int n = 0; n < 8; ++n) {
    std::string in = "IN" + std::to_string(n) + "BUF", out = "OUT" + std::to_string(n) + "BUF";
    for (int i = 0; i < nbuf; ++i) {
      if (in == bufs[i].name) {
        EXPECT_EQ(bufs[i].addr, 0x7F00 - 0x80 * n) << in;
      }
      if (out == bufs[i].name) {
        EXPECT_EQ(bufs[i].addr, 0x7EC0 - 0x80 * n) << out;
      }
    }
    // Endpoint 0 has no in_cs/out_bc pair here; its EP0CS and OUT0BC are checked by address below.
    if (n == 0) continue;
    const RegisterInfo* cs_in = find_register(in_cs(n));
    const RegisterInfo* bc_out = find_register(out_bc(n));
    ASSERT_TRUE(cs_in && bc_out);
    EXPECT_EQ(std::string(cs_in->name), "IN" + std::to_string(n) + "CS");
    EXPECT_EQ(std::string(bc_out->name), "OUT" + std::to_string(n) + "BC");
  }
  EXPECT_EQ(reg::CPUCS, 0x7F92);
  EXPECT_EQ(reg::EP0CS, 0x7FB4);
  EXPECT_EQ(reg::OUT0BC, 0x7FC5);
  EXPECT_EQ(reg::SUDPTRL, 0x7FD5);
  EXPECT_EQ(reg::USBCS, 0x7FD6);
  EXPECT_EQ(reg::USBPAIR, 0x7FDD);
  EXPECT_EQ(reg::SETUPDAT, 0x7FE8);
  // Reserved holes stay out of the map.
  for (uint16_t hole : {0x7F91, 0x7FA4, 0x7FA7, 0x7FC4, 0x7FDA, 0x7FDC, 0x7FE6, 0x7FE7})
    EXPECT_EQ(find_register(hole), nullptr) << std::hex << hole;
}

// The controller's SFR names must give the same addresses as the 8051 core's; DPL corresponds to
// the core's DPL0.
TEST(RegisterMap, SfrAddressesAgreeWithTheCore) {
  EXPECT_EQ(sfr::SP, mcs51::sfr::SP);
  EXPECT_EQ(sfr::DPL, mcs51::sfr::DPL0);
  EXPECT_EQ(sfr::DPH1, mcs51::sfr::DPH1);
  EXPECT_EQ(sfr::DPS, mcs51::sfr::DPS);
  EXPECT_EQ(sfr::PCON, mcs51::sfr::PCON);
  EXPECT_EQ(sfr::CKCON, mcs51::sfr::CKCON);
  EXPECT_EQ(sfr::SPC_FNC, mcs51::sfr::SPC_FNC);
  EXPECT_EQ(sfr::EXIF, mcs51::sfr::EXIF);
  EXPECT_EQ(sfr::MPAGE, mcs51::sfr::MPAGE);
  EXPECT_EQ(sfr::IE, mcs51::sfr::IE);
  EXPECT_EQ(sfr::IP, mcs51::sfr::IP);
  EXPECT_EQ(sfr::PSW, mcs51::sfr::PSW);
  EXPECT_EQ(sfr::EICON, mcs51::sfr::EICON);
  EXPECT_EQ(sfr::EIE, mcs51::sfr::EIE);
  EXPECT_EQ(sfr::EIP, mcs51::sfr::EIP);
}

// Power-up values as the controller's manual gives them, spelled out here
// rather than taken from the register table, so that a wrong table entry
// shows. Only the bits the manual states are compared; the rest (REV, IRQ
// bits, the model's own choices) are left to the model.
TEST(RegisterMap, ControllerStartsWithTheManualsResetValues) {
  // mask picks the bits the manual states; only those are compared. For example, CPUCS uses mask
  // 0x0F and expects 0x03, and USBCS uses 0x0E and expects 0x04.
  struct Xreg {
    const char* name;
    uint16_t addr;
    uint8_t mask, value;
  };
  const Xreg xregs[] = {
      {"CPUCS: bits 3-2 read 0, CLK24OE on, 8051RES held", 0x7F92, 0x0F, 0x03},
      {"PORTACFG", 0x7F93, 0xFF, 0x00},
      {"PORTBCFG", 0x7F94, 0xFF, 0x00},
      {"PORTCCFG", 0x7F95, 0xFF, 0x00},
      {"OEA", 0x7F9C, 0xFF, 0x00},
      {"OEB", 0x7F9D, 0xFF, 0x00},
      {"OEC", 0x7F9E, 0xFF, 0x00},
      {"IN07IEN", 0x7FAC, 0xFF, 0x00},
      {"USBCS: DISCON 0, DISCOE 1, RENUM 0", 0x7FD6, 0x0E, 0x04},
      {"FNADDR", 0x7FDB, 0xFF, 0x00},
      {"IN07VAL: endpoint 0 always valid", 0x7FDE, 0x01, 0x01},
      {"OUT07VAL: endpoint 0 always valid", 0x7FDF, 0x01, 0x01},
  };
  struct Sfr {
    const char* name;
    uint8_t addr, value;
  };
  const Sfr sfrs[] = {
      {"SP", 0x81, 0x07},    {"DPL1", 0x84, 0x00},  {"DPH1", 0x85, 0x00},    {"DPS", 0x86, 0x00},
      {"PCON", 0x87, 0x30},  {"CKCON", 0x8E, 0x01}, {"SPC_FNC", 0x8F, 0x00}, {"EXIF", 0x91, 0x08},
      {"MPAGE", 0x92, 0x00}, {"IP", 0xB8, 0x80},    {"EICON", 0xD8, 0x40},   {"EIE", 0xE8, 0xE0},
      {"EIP", 0xF8, 0xE0},
  };
  // A freshly built Controller, with no reset or renumeration call, must already show these
  // values, a held 8051, an attached device and no RENUM.
  Controller c;
  for (const Xreg& r : xregs) EXPECT_EQ(c.peek(r.addr) & r.mask, r.value) << r.name;
  for (const Sfr& r : sfrs) EXPECT_EQ(c.cpu().read_sfr(r.addr), r.value) << r.name;
  EXPECT_TRUE(c.cpu_held());
  EXPECT_TRUE(c.attached());
  EXPECT_FALSE(c.renumerated());
}

}  // namespace
