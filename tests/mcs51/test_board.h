// A minimal owner for the core in tests: 8 KB of shared code/xdata RAM with
// loaded flags, optional bus-owned SFRs that record every access, and a
// settable autovector byte.
#ifndef KODRIK_TESTS_MCS51_TEST_BOARD_H
#define KODRIK_TESTS_MCS51_TEST_BOARD_H

#include <array>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "mcs51.h"

namespace mcs51_test {

struct SfrAccess {
  bool write;
  uint8_t addr;
  uint8_t value;
  bool operator==(const SfrAccess& o) const {
    return write == o.write && addr == o.addr && value == o.value;
  }
};

class TestBoard : public mcs51::Bus {
 public:
  static constexpr uint32_t kRam = 0x2000;

  TestBoard() : cpu(*this, mcs51::CodeMemory{ram.data(), loaded.data(), kRam}) {}

  // Loads code at `addr` and marks it loaded.
  void load(uint16_t addr, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
      ram[addr] = b;
      loaded[addr++] = 1;
    }
  }

  uint8_t read_xdata(uint16_t addr) override {
    if (addr >= kRam) {
      cpu.report_fault("xdata read outside RAM");
      return 0xFF;
    }
    return ram[addr];
  }
  void write_xdata(uint16_t addr, uint8_t value) override {
    if (addr >= kRam) {
      cpu.report_fault("xdata write outside RAM");
      return;
    }
    ram[addr] = value;
    loaded[addr] = 1;
  }
  bool read_sfr(uint8_t addr, uint8_t& value) override {
    auto it = bus_sfrs.find(addr);
    if (it == bus_sfrs.end()) return false;
    value = it->second;
    log.push_back({false, addr, value});
    return true;
  }
  bool write_sfr(uint8_t addr, uint8_t value) override {
    auto it = bus_sfrs.find(addr);
    if (it == bus_sfrs.end()) return false;
    it->second = value;
    log.push_back({true, addr, value});
    return true;
  }
  uint8_t fetch_autovector(uint8_t stored) override {
    ++autovector_fetches;
    return autovector ? *autovector : stored;
  }

  std::array<uint8_t, kRam> ram{};
  std::array<uint8_t, kRam> loaded{};
  std::map<uint8_t, uint8_t> bus_sfrs;  // SFRs this bus claims, with their values
  std::vector<SfrAccess> log;
  const uint8_t* autovector = nullptr;
  int autovector_fetches = 0;
  mcs51::Cpu cpu;
};

}  // namespace mcs51_test

#endif
