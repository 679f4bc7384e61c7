/*
 * Builds the register and buffer tables by expanding protocol/an21xx_regs.def once for each, plus
 * an address-to-entry index. find_register maps an address in 0x7F60-0x7FFF to a slot of a static
 * index holding table positions, with -1 for gaps, built on first use; registers() and buffers()
 * hand out whole tables with their counts.
 */
#include "regmap.h"

#include <array>

namespace an21xx {
namespace {

constexpr RegisterInfo kRegisters[] = {
#define AN21XX_XREG(name, addr, access, reset) {#name, addr, Access::access, reset},
#include "protocol/an21xx_regs.def"
#undef AN21XX_XREG
};

constexpr BufferInfo kBuffers[] = {
#define AN21XX_XBUF(name, addr, size) {#name, addr, size},
#include "protocol/an21xx_regs.def"
#undef AN21XX_XBUF
};

constexpr int kRegisterCount = int(sizeof kRegisters / sizeof kRegisters[0]);

// Registers live in 0x7F60-0x7FFF; one slot per address for a direct look-up.
constexpr uint16_t kRegisterBase = 0x7F60;
constexpr int kSlots = 0x8000 - kRegisterBase;

std::array<int16_t, kSlots> make_index() {
  std::array<int16_t, kSlots> index{};
  index.fill(-1);
  // Each slot holds a table position; if two entries shared an address, the later one would win.
  for (int i = 0; i < kRegisterCount; ++i) index[kRegisters[i].addr - kRegisterBase] = int16_t(i);
  return index;
}

const std::array<int16_t, kSlots>& register_index() {
  static const std::array<int16_t, kSlots> index = make_index();
  return index;
}

}  // namespace

const RegisterInfo* registers(int& count) {
  count = kRegisterCount;
  return kRegisters;
}

const BufferInfo* buffers(int& count) {
  count = int(sizeof kBuffers / sizeof kBuffers[0]);
  return kBuffers;
}

const RegisterInfo* find_register(uint16_t addr) {
  // Anything below 0x7F60 or past 0x7FFF has no slot, so it gets nullptr without touching the
  // index.
  if (addr < kRegisterBase || addr >= 0x8000) return nullptr;
  int i = register_index()[addr - kRegisterBase];
  return i < 0 ? nullptr : &kRegisters[i];
}

}  // namespace an21xx
