// The AN21xx register map as C++ constants, expanded from the same table the
// firmware header uses (protocol/an21xx_regs.def).
#ifndef KODRIK_SIM_AN21XX_REGMAP_H
#define KODRIK_SIM_AN21XX_REGMAP_H

#include <cstdint>

namespace an21xx {

enum class Access : uint8_t { RW, RO, W1C };

struct RegisterInfo {
  const char* name;
  uint16_t addr;
  Access access;
  uint8_t reset;
};

struct BufferInfo {
  const char* name;
  uint16_t addr;
  uint16_t size;
};

// Register addresses: reg::CPUCS == 0x7F92.
namespace reg {
#define AN21XX_XREG(name, addr, access, reset) constexpr uint16_t name = addr;
#define AN21XX_XBUF(name, addr, size) constexpr uint16_t name = addr;
#include "protocol/an21xx_regs.def"
#undef AN21XX_XREG
#undef AN21XX_XBUF
}  // namespace reg

// SFR addresses: sfr::EXIF == 0x91.
namespace sfr {
#define AN21XX_SFR(name, addr, reset, fixed) constexpr uint8_t name = addr;
#include "protocol/an21xx_regs.def"
#undef AN21XX_SFR
}  // namespace sfr

// Bit masks: bits::EP0CS_HSNAK == 0x02.
namespace bits {
#define AN21XX_MASK(name, value) constexpr uint8_t name = value;
#include "protocol/an21xx_regs.def"
#undef AN21XX_MASK
}  // namespace bits

// The register window and the reserved space below the registers.
constexpr uint16_t kWindowStart = 0x7B40;
constexpr uint16_t kWindowEnd = 0x8000;   // one past 0x7FFF
constexpr uint16_t kBuffersEnd = 0x7F40;  // bulk buffers: 0x7B40-0x7F3F

constexpr uint16_t in_buffer(int ep) { return uint16_t(0x7F00 - 0x80 * ep); }
constexpr uint16_t out_buffer(int ep) { return uint16_t(0x7EC0 - 0x80 * ep); }
// (CS, BC) of INn at 0x7FB4 + 2n, of OUTn at 0x7FC4 + 2n (EP0 has EP0CS only).
constexpr uint16_t in_cs(int ep) { return uint16_t(0x7FB4 + 2 * ep); }
constexpr uint16_t in_bc(int ep) { return uint16_t(0x7FB5 + 2 * ep); }
constexpr uint16_t out_cs(int ep) { return uint16_t(0x7FC4 + 2 * ep); }
constexpr uint16_t out_bc(int ep) { return uint16_t(0x7FC5 + 2 * ep); }

// Every table entry, in table order.
const RegisterInfo* registers(int& count);
const BufferInfo* buffers(int& count);

// The register at `addr`, or nullptr when the map holds none there.
const RegisterInfo* find_register(uint16_t addr);

}  // namespace an21xx

#endif
