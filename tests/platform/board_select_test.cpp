// Board selection by name: a board a program registers is chosen by the start
// of KODRIK_BOARD and handed the rest; the stand-in's device paths then reach
// its bus. Unknown names are refused with the one message.
#include "fake_usb_bus.h"
#include "platform/board_backend.h"
#include "platform/kernel32.h"
#include "platform/standin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace kodrik;

// Hands out its own fake_usb_bus member by reference; each factory below returns a new instance.
class fake_backend : public board_backend {
 public:
  usb_bus& bus() override { return bus_; }

 private:
  fake_usb_bus bus_;
};

// What the last factory call received, and from which factory.
std::string received;
// 0 means no factory has run since SetUp; 1 or 2 tells which factory ran.
int factory_called = 0;

std::unique_ptr<board_backend> first_factory(const char* after_name) {
  received = after_name;
  factory_called = 1;
  return std::make_unique<fake_backend>();
}

std::unique_ptr<board_backend> second_factory(const char* after_name) {
  received = after_name;
  factory_called = 2;
  return std::make_unique<fake_backend>();
}

class BoardSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before every test, so a test that swapped in second_factory is reset. It must succeed
    // even when an earlier test has filled the table.
    ASSERT_TRUE(register_board_backend("test-board", first_factory));
    received = "(not called)";
    factory_called = 0;
  }
  void TearDown() override {
    unsetenv("KODRIK_BOARD");
    standin_use_bus(nullptr);
  }
};

TEST_F(BoardSelectTest, RegisteredNameGetsTheRestOfTheSetting) {
  const struct {
    const char* setting;
    const char* rest;
  } cases[] = {{"test-board", ""}, {"test-board:chip.jed", ":chip.jed"}, {"test-boardx", "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_NE(nullptr, select_board_backend(c.setting));
    EXPECT_EQ(c.rest, received);
  }
}

TEST_F(BoardSelectTest, UnknownNameIsRefusedWithItsMessage) {
  // A shorter prefix and a change of case both fail, so the setting must start with the whole
  // name, case included.
  for (const char* setting : {"nonesuch", "test-boar", "Test-board"}) {
    SCOPED_TRACE(setting);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, select_board_backend(setting));
    EXPECT_EQ("kodrik: KODRIK_BOARD=" + std::string(setting) + " names no known board\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, factory_called);
  }
}

TEST_F(BoardSelectTest, RegisteringANameAgainReplacesItsFactory) {
  ASSERT_TRUE(register_board_backend("test-board", second_factory));
  select_board_backend("test-board");
  EXPECT_EQ(2, factory_called);
  ASSERT_TRUE(register_board_backend("test-board", first_factory));
  select_board_backend("test-board");
  EXPECT_EQ(1, factory_called);
}

TEST_F(BoardSelectTest, FullTableRefusesNewNamesButKeepsTheOldOnes) {
  static const char* const fillers[] = {"filler-0", "filler-1", "filler-2", "filler-3", "filler-4"};
  // More fillers than the table holds ensures that one is refused, whatever earlier tests
  // registered.
  static_assert(sizeof fillers / sizeof fillers[0] > max_board_backends, "enough to fill");
  const char* refused = nullptr;
  for (const char* name : fillers) {
    if (!register_board_backend(name, second_factory)) {
      refused = name;
      break;
    }
  }
  ASSERT_NE(nullptr, refused);
  testing::internal::CaptureStderr();
  // The refused name never entered the table, so selecting it fails; its stderr message is
  // captured and dropped.
  EXPECT_EQ(nullptr, select_board_backend(refused));
  testing::internal::GetCapturedStderr();
  // Registering a name that is already present still succeeds with the table full, and it still
  // selects.
  EXPECT_TRUE(register_board_backend("test-board", first_factory));
  EXPECT_NE(nullptr, select_board_backend("test-board"));
  EXPECT_EQ(1, factory_called);
}

// The stand-in reads KODRIK_BOARD at its first device call and opens its
// device paths on the chosen board's bus.
TEST_F(BoardSelectTest, StandinOpensDevicesOnTheNamedBoard) {
  setenv("KODRIK_BOARD", "test-board:abc", 1);
  standin_use_bus(nullptr);
  HANDLE device = CreateFileA("\\\\.\\ezusb-0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, device);
  EXPECT_EQ(":abc", received);
  EXPECT_EQ(TRUE, CloseHandle(device));
}

}  // namespace
