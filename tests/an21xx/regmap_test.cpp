// The register map table: addresses where the controller's manual puts them,
// no overlaps, reset values in the model, SFRs agreeing with the core.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "an21xx.h"
#include "mcs51.h"
#include "regmap.h"

namespace {

using namespace an21xx;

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

TEST(RegisterMap, ControllerStartsWithTheTablesResetValues) {
  Controller c;
  int count = 0;
  const RegisterInfo* regs = registers(count);
  for (int i = 0; i < count; ++i) {
    uint16_t a = regs[i].addr;
    if (a == reg::PINSA || a == reg::PINSB || a == reg::PINSC) continue;  // pin levels
    EXPECT_EQ(c.peek(a), regs[i].reset) << regs[i].name;
  }
  EXPECT_TRUE(c.cpu_held());
  EXPECT_TRUE(c.attached());
  EXPECT_FALSE(c.renumerated());
}

}  // namespace
