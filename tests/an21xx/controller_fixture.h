// Helpers for the controller tests: a few 8051 instructions as bytes, and a
// controller whose 8051 is either held (the test plays the firmware by
// writing registers as the 8051 would) or running a small program.
#ifndef KODRIK_TESTS_AN21XX_CONTROLLER_FIXTURE_H
#define KODRIK_TESTS_AN21XX_CONTROLLER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "an21xx.h"
#include "regmap.h"

namespace an21xx_test {

using Bytes = std::vector<uint8_t>;

inline uint8_t hi(uint16_t v) { return uint8_t(v >> 8); }
inline uint8_t lo(uint16_t v) { return uint8_t(v); }

// 8051 instructions used by the test programs.
namespace op {
inline Bytes ljmp(uint16_t a) { return {0x02, hi(a), lo(a)}; }
inline Bytes sjmp_self() { return {0x80, 0xFE}; }
inline Bytes setb(uint8_t bit) { return {0xD2, bit}; }
inline Bytes anl(uint8_t direct, uint8_t mask) { return {0x53, direct, mask}; }
inline Bytes mov_r(int n, uint8_t v) { return {uint8_t(0x78 + n), v}; }
inline Bytes inc_r(int n) { return {uint8_t(0x08 + n)}; }
inline Bytes inc_direct(uint8_t d) { return {0x05, d}; }
inline Bytes reti() { return {0x32}; }
// MOV DPTR,#addr; MOV A,#value; MOVX @DPTR,A
inline Bytes xwrite(uint16_t addr, uint8_t value) {
  return {0x90, hi(addr), lo(addr), 0x74, value, 0xF0};
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
}  // namespace op

constexpr uint8_t kEA = 0xAF, kEUSB = 0xE8, kEXIF = 0x91;

// A controller with the helpers the tests share.
struct Rig {
  an21xx::Controller c;

  void load(uint16_t addr, const Bytes& bytes) { c.load(addr, bytes.data(), bytes.size()); }
  void xw(uint16_t addr, uint8_t value) { c.xdata_write(addr, value); }
  uint8_t xr(uint16_t addr) { return c.xdata_read(addr); }

  // The host's side after the firmware took endpoint 0: RENUM set, bus reset,
  // the device at address 0.
  void renumerate_and_reset() {
    xw(an21xx::reg::USBCS, an21xx::bits::USBCS_RENUM | an21xx::bits::USBCS_DISCOE);
    c.bus_reset();
  }

  an21xx::Handshake setup(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                          uint16_t length) {
    const usb_setup_packet s = usb_setup(type, request, value, index, length);
    return c.setup_transaction(c.address(), s);
  }
  an21xx::Handshake in(int ep, Bytes& data) {
    uint8_t buf[64];
    size_t n = 0;
    an21xx::Handshake h = c.in_transaction(c.address(), ep, buf, n);
    data.assign(buf, buf + n);
    return h;
  }
  an21xx::Handshake out(int ep, const Bytes& data) {
    return c.out_transaction(c.address(), ep, data.data(), data.size());
  }

  void expect_no_fault() {
    if (c.fault()) ADD_FAILURE() << "controller fault: " << c.fault()->what;
  }
};

struct ControllerTest : ::testing::Test, Rig {
  void TearDown() override { expect_no_fault(); }
};

}  // namespace an21xx_test

#endif
