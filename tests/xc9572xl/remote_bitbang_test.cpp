#include "remote_bitbang.h"

#include <gtest/gtest.h>

#include <string>

namespace xc9572xl {
namespace {

// Reset, then shift IDCODE out through writes and reads in OpenOCD's order:
// TCK low (the falling edge moves TDO), read, TCK high.
TEST(RemoteBitbangTest, ReadsIdcodeThroughWritesAndReads) {
  Chip chip;
  RemoteBitbang bitbang(chip);
  std::string requests = "Bbrsut";
  auto clock = [&](int tms, int tdi, bool read = false) {
    requests += static_cast<char>('0' + tms * 2 + tdi);
    if (read) requests += 'R';
    requests += static_cast<char>('4' + tms * 2 + tdi);
  };
  for (int i = 0; i < 5; i++) clock(1, 0);
  clock(0, 0);  // Run-Test/Idle
  clock(1, 0);  // Select-DR
  clock(0, 0);  // Capture-DR
  clock(0, 0);  // Shift-DR
  for (int i = 0; i < 32; i++) clock(i == 31, 0, true);
  std::string reply;
  EXPECT_TRUE(bitbang.feed(requests.data(), requests.size(), &reply));
  ASSERT_EQ(reply.size(), 32u);
  uint32_t id = 0;
  for (int i = 0; i < 32; i++) id |= uint32_t(reply[i] == '1') << i;
  EXPECT_EQ(id, default_idcode);
  EXPECT_EQ(bitbang.unknown_requests(), 0u);
}

TEST(RemoteBitbangTest, QuitStopsAndUnknownBytesAreCounted) {
  Chip chip;
  RemoteBitbang bitbang(chip);
  std::string reply;
  const char requests[] = "xZ4Q4R";
  EXPECT_FALSE(bitbang.feed(requests, sizeof requests - 1, &reply));
  EXPECT_TRUE(bitbang.quit());
  EXPECT_EQ(bitbang.unknown_requests(), 2u);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(chip.counters().tck_pulses, 1u);
}

}  // namespace
}  // namespace xc9572xl
