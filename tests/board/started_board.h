// The state most board tests start from: the firmware booted and the board
// enumerated by the host. A test also fails when the controller model caught
// the firmware doing what the real controller would not take.
#ifndef KODRIK_TESTS_BOARD_STARTED_BOARD_H
#define KODRIK_TESTS_BOARD_STARTED_BOARD_H

#include <gtest/gtest.h>

#include <cstdint>

#include "board.h"
#include "board_host.h"
#include "stream_builder.h"

// XC9572XL instructions the hand-made streams load.
constexpr uint8_t kBypass = 0xFF;
constexpr uint8_t kIdcode = 0xFE;

class StartedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    board_.boot_firmware();
    ASSERT_TRUE(host_.enumerate());
  }
  void TearDown() override {
    EXPECT_FALSE(board_.controller().fault().has_value()) << board_.controller().fault()->what;
  }

  // Sends the stream as the host program does and reads the status.
  int play(const stream_builder& s) {
    EXPECT_TRUE(host_.send_stream(s.data()));
    return host_.read_status();
  }

  vboard::Board board_;
  vboard::Host host_{board_};
};

#endif
