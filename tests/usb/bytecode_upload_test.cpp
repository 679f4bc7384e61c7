// The upload stage against a recording bus: how a byte-code file of each
// size goes out, the verdict for each status, and the files it refuses.
#include "fake_usb_bus.h"
#include "platform/standin.h"
#include "svf/bytecode_buffer.h"
#include "usb/bytecode_upload.h"
#include "usb/driver_ops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string temp_path(const std::string& name) { return testing::TempDir() + "/" + name; }

void write_file(const std::string& path, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  for (std::size_t i = 0; i < size; ++i) std::fputc(static_cast<int>((i * 5 + 1) & 0xFF), f);
  std::fclose(f);
}

std::vector<std::uint8_t> status_packet(std::uint8_t first) {
  std::vector<std::uint8_t> packet(64, 0);
  packet[0] = first;
  return packet;
}

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_use_bus(&bus);
    ASSERT_EQ(0, open_device(0, &device_handle));
    bus.records.clear();
    std::fill(std::begin(status_buffer), std::end(status_buffer), 0);
  }
  void TearDown() override { standin_use_bus(nullptr); }
  std::string upload(const std::string& path) {
    testing::internal::CaptureStdout();
    upload_bytecode(path.c_str());
    return testing::internal::GetCapturedStdout();
  }
  fake_usb_bus bus;
};

struct size_case {
  std::size_t file_bytes;
  std::size_t full_transfers;
  std::size_t last_transfer;  // 0: none
};

TEST_F(UploadTest, FileGoesOutIn64ByteTransfersPlusOneTrailingPacket) {
  const std::vector<size_case> cases{{6, 1, 6}, {128, 3, 0}, {42578, 666, 18}};
  for (const auto& c : cases) {
    SetUp();
    bus.devices[0].in_packets.push_back(status_packet(1));
    const std::string path = temp_path("stream.xsvf");
    write_file(path, c.file_bytes);
    const std::string out = upload(path);

    const std::size_t transfers = c.full_transfers + (c.last_transfer ? 1 : 0);
    EXPECT_EQ("Write start.\n" + std::string(transfers - 1, '.') + "\nCPLD write complete.\n", out)
        << c.file_bytes;
    std::vector<std::string> expected(c.full_transfers, "out 02 64");
    if (c.last_transfer) expected.push_back("out 02 " + std::to_string(c.last_transfer));
    expected.push_back("in 81 64");
    expected.push_back("close 1");
    EXPECT_EQ(expected, bus.records) << c.file_bytes;
    ASSERT_EQ(c.file_bytes + 64, bus.bulk_out_bytes.size());
    for (std::size_t i = 0; i < c.file_bytes; ++i)
      ASSERT_EQ((i * 5 + 1) & 0xFF, bus.bulk_out_bytes[i]) << "byte " << i;
    bus = fake_usb_bus{};
  }
}

TEST_F(UploadTest, TrailingBytesAreTheBufferPositionsAfterTheFile) {
  bus.devices[0].in_packets.push_back(status_packet(1));
  for (int i = 6; i < 70; ++i) bytecode_buffer[i] = static_cast<unsigned char>(i);
  const std::string path = temp_path("short.xsvf");
  write_file(path, 6);
  upload(path);
  ASSERT_EQ(70u, bus.bulk_out_bytes.size());
  for (int i = 6; i < 70; ++i) EXPECT_EQ(i, bus.bulk_out_bytes[i]);
  std::fill(bytecode_buffer, bytecode_buffer + 70, 0);
}

TEST_F(UploadTest, OnlyStatusOneIsSuccess) {
  const std::string path = temp_path("verdict.xsvf");
  write_file(path, 6);
  for (int status : {1, 0, 2, 0xFF}) {
    SetUp();
    bus.devices[0].in_packets.push_back(status_packet(static_cast<std::uint8_t>(status)));
    const std::string verdict = status == 1 ? "CPLD write complete.\n" : "****** ERR *******\n";
    EXPECT_EQ("Write start.\n.\n" + verdict, upload(path)) << status;
    EXPECT_EQ(status, status_buffer[0]);
    bus = fake_usb_bus{};
  }
}

TEST_F(UploadTest, MissingStatusGivesTheFailureVerdict) {
  const std::string path = temp_path("silent.xsvf");
  write_file(path, 6);
  EXPECT_EQ("Write start.\n.\n****** ERR *******\n", upload(path));
}

TEST_F(UploadTest, FailedWritesAreIgnoredAndTheVerdictComesFromTheStatus) {
  bus.devices[0].outs_accepted = 0;
  bus.devices[0].in_packets.push_back(status_packet(1));
  const std::string path = temp_path("refused.xsvf");
  write_file(path, 200);  // 264 bytes to send: five transfers
  EXPECT_EQ("Write start.\n....\nCPLD write complete.\n", upload(path));
  EXPECT_EQ("in 81 64", bus.records[bus.records.size() - 2]);
}

TEST_F(UploadTest, StreamOfExactlyTheReadLimitIsSent) {
  bus.devices[0].in_packets.push_back(status_packet(1));
  const std::string path = temp_path("limit.xsvf");
  write_file(path, bytecode_stream_limit);
  const std::string out = upload(path);
  EXPECT_EQ(std::size_t(bytecode_buffer_size), bus.bulk_out_bytes.size());
  EXPECT_EQ("Write start.\n" + std::string(bytecode_buffer_size / 64 - 1, '.') +
                "\nCPLD write complete.\n",
            out);
}

// A bus on which sending anything ends the process with a signal, so an exit
// status of -1 shows that nothing was sent.
class no_send_bus : public fake_usb_bus {
 public:
  usb_status data_transfer(std::uint32_t, std::uint8_t, std::uint8_t*, std::uint32_t,
                           std::uint16_t, std::uint32_t*, std::uint32_t) override {
    std::abort();
  }
};

void upload_with_stdout_on_stderr(const std::string& path) {
  static no_send_bus bus;
  standin_use_bus(&bus);
  open_device(0, &device_handle);
  dup2(2, 1);
  upload_bytecode(path.c_str());
}

TEST(UploadRefusal, UnreadableOrOverlongFileEndsTheRunBeforeSending) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const std::string missing = temp_path("no-such-dir/missing.xsvf");
  EXPECT_EXIT(upload_with_stdout_on_stderr(missing), testing::ExitedWithCode(255),
              "Can't open .*/no-such-dir/missing\\.xsvf file\\.\n");
  const std::string overlong = temp_path("overlong.xsvf");
  write_file(overlong, bytecode_stream_limit + 1);
  EXPECT_EXIT(upload_with_stdout_on_stderr(overlong), testing::ExitedWithCode(255),
              "Can't open .*/overlong\\.xsvf file\\.\n");
}

}  // namespace
