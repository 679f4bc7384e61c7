// The upload stage against a recording bus: how a byte-code file of each
// size goes out, the progress it reports while sending, the verdict for each
// status, and the files it refuses.
#include "fake_usb_bus.h"
#include "platform/standin.h"
#include "svf/bytecode_buffer.h"
#include "usb/bytecode_upload.h"
#include "usb/driver_ops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kodrik;

// Test files share gtest's temporary directory, and names repeat within a test, so each write_file
// to the same name replaces the earlier file.
std::string temp_path(const std::string& name) { return testing::TempDir() + "/" + name; }

void write_file(const std::string& path, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  // Byte i is (i * 5 + 1) & 0xFF, so a 6-byte file holds 1, 6, 11, 16, 21, 26. The first test
  // checks the sent bytes against this same formula.
  for (std::size_t i = 0; i < size; ++i) std::fputc(static_cast<int>((i * 5 + 1) & 0xFF), f);
  std::fclose(f);
}

// A 64-byte reply for the status read. Only the first byte is set, and that byte is what the stage
// copies to status_buffer[0].
std::vector<std::uint8_t> status_packet(std::uint8_t first) {
  std::vector<std::uint8_t> packet(64, 0);
  packet[0] = first;
  return packet;
}

// What the progress callback was told: 'S' for sending, '.' for each packet
// sent with another to follow, 'E' for all sent; and at each '.' how many
// packets the bus had already taken, which shows whether progress comes as
// the packets go out or only at the end.
struct progress_record {
  // Set by SetUp so that record_progress, which receives only the event, can look at what the bus
  // has taken so far.
  const fake_usb_bus* bus = nullptr;
  std::string events;
  std::vector<std::size_t> packets_at_dot;
};
// record_progress is handed to the stage as a free function, so its record lives here. SetUp
// resets it before each upload.
progress_record progress;

// Counts records that begin with "out ", one per bulk write the bus saw. For {"out 02 64", "out 02
// 64", "in 81 64"} it gives 2.
std::size_t packets_taken(const fake_usb_bus& bus) {
  std::size_t packets = 0;
  for (const std::string& record : bus.records) packets += record.compare(0, 4, "out ") == 0;
  return packets;
}

void record_progress(upload_event event) {
  switch (event) {
    case upload_event::sending:
      progress.events += 'S';
      break;
    case upload_event::packet_sent:
      progress.events += '.';
      // Dereferences progress.bus, so SetUp must have set it before any upload reports a packet.
      progress.packets_at_dot.push_back(packets_taken(*progress.bus));
      break;
    case upload_event::all_sent:
      progress.events += 'E';
      break;
  }
}

class UploadTest : public ::testing::Test {
 protected:
  // The bus must be installed before open_device so the open reaches the fake. Clearing the
  // records afterwards drops the open, so each test's expectations start at the upload. Tests that
  // loop call SetUp again after replacing the bus.
  void SetUp() override {
    standin_use_bus(&bus);
    ASSERT_EQ(0, open_device(0, &device_handle));
    bus.records.clear();
    std::fill(std::begin(status_buffer), std::end(status_buffer), 0);
    progress = progress_record{};
    progress.bus = &bus;
  }
  void TearDown() override { standin_use_bus(nullptr); }
  // The stage itself prints nothing: its caller shows progress and verdict.
  upload_result upload(const std::string& path, const content_check* expected = nullptr) {
    // Anything the stage writes to stdout fails the test.
    testing::internal::CaptureStdout();
    const upload_result result = upload_bytecode(path.c_str(), record_progress, expected);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    return result;
  }
  fake_usb_bus bus;
};

struct size_case {
  // full_transfers counts 64-byte transfers of the file plus the 64 trailing bytes, and
  // last_transfer is the size of a final short transfer.
  std::size_t file_bytes;
  std::size_t full_transfers;
  std::size_t last_transfer;  // 0: none
};

TEST_F(UploadTest, FileGoesOutIn64ByteTransfersPlusOneTrailingPacket) {
  // Sent length is file + 64. So 6 gives 70 bytes (one 64 and one 6), 128 gives 192 bytes (three
  // 64s), and 42578 gives 42642 bytes (666 × 64 + 18).
  const std::vector<size_case> cases{{6, 1, 6}, {128, 3, 0}, {42578, 666, 18}};
  for (const auto& c : cases) {
    SetUp();
    bus.devices[0].in_packets.push_back(status_packet(1));
    const std::string path = temp_path("stream.xsvf");
    write_file(path, c.file_bytes);
    const upload_result result = upload(path);

    EXPECT_FALSE(result.stage.failed) << c.file_bytes;
    EXPECT_TRUE(result.write_complete) << c.file_bytes;
    const std::size_t transfers = c.full_transfers + (c.last_transfer ? 1 : 0);
    // One '.' for every transfer but the last. A 6-byte file has two transfers and gives "S.E".
    EXPECT_EQ("S" + std::string(transfers - 1, '.') + "E", progress.events) << c.file_bytes;
    std::vector<std::size_t> one_dot_per_packet(transfers - 1);
    for (std::size_t i = 0; i < one_dot_per_packet.size(); ++i) one_dot_per_packet[i] = i + 1;
    // The i-th dot must see i + 1 outs already on the bus. That proves progress is reported as
    // each packet goes out and not all at the end.
    EXPECT_EQ(one_dot_per_packet, progress.packets_at_dot) << c.file_bytes;
    std::vector<std::string> expected(c.full_transfers, "out 02 64");
    if (c.last_transfer) expected.push_back("out 02 " + std::to_string(c.last_transfer));
    // After the last write comes exactly one 64-byte status read on 81, then the close.
    expected.push_back("in 81 64");
    expected.push_back("close 1");
    EXPECT_EQ(expected, bus.records) << c.file_bytes;
    ASSERT_EQ(c.file_bytes + 64, bus.bulk_out_bytes.size());
    for (std::size_t i = 0; i < c.file_bytes; ++i)
      ASSERT_EQ((i * 5 + 1) & 0xFF, bus.bulk_out_bytes[i]) << "byte " << i;
    // A fresh bus for the next case. SetUp at the top of the loop reinstalls it and reopens the
    // device.
    bus = fake_usb_bus{};
  }
}

TEST_F(UploadTest, TrailingBytesAreTheBufferPositionsAfterTheFile) {
  bus.devices[0].in_packets.push_back(status_packet(1));
  // Marks buffer positions 6 to 69 with their own index. With a 6-byte file, these are exactly the
  // 64 trailing bytes.
  for (int i = 6; i < 70; ++i) bytecode_buffer[i] = static_cast<unsigned char>(i);
  const std::string path = temp_path("short.xsvf");
  write_file(path, 6);
  EXPECT_TRUE(upload(path).write_complete);
  ASSERT_EQ(70u, bus.bulk_out_bytes.size());
  for (int i = 6; i < 70; ++i) EXPECT_EQ(i, bus.bulk_out_bytes[i]);
  // Clears the positions this test marked, because bytecode_buffer outlives the test.
  std::fill(bytecode_buffer, bytecode_buffer + 70, 0);
}

TEST_F(UploadTest, OnlyStatusOneIsSuccess) {
  const std::string path = temp_path("verdict.xsvf");
  write_file(path, 6);
  // Status 1 passes, while 0, 2 and 0xFF each give a failed verdict. In every case the stage
  // itself does not fail, progress runs in full, and the status byte is kept.
  for (int status : {1, 0, 2, 0xFF}) {
    SetUp();
    bus.devices[0].in_packets.push_back(status_packet(static_cast<std::uint8_t>(status)));
    const upload_result result = upload(path);
    EXPECT_FALSE(result.stage.failed) << status;
    EXPECT_EQ(status == 1, result.write_complete) << status;
    EXPECT_EQ("S.E", progress.events) << status;
    EXPECT_EQ(status, status_buffer[0]);
    bus = fake_usb_bus{};
  }
}

// No status packet is queued, so the read gets nothing back. That is still a verdict of failure,
// not a failed stage.
TEST_F(UploadTest, MissingStatusGivesTheFailureVerdict) {
  const std::string path = temp_path("silent.xsvf");
  write_file(path, 6);
  const upload_result result = upload(path);
  EXPECT_FALSE(result.stage.failed);
  EXPECT_FALSE(result.write_complete);
  EXPECT_EQ("S.E", progress.events);
}

TEST_F(UploadTest, FailedWritesAreIgnoredAndTheVerdictComesFromTheStatus) {
  // With outs_accepted set to 0, the bus refuses every write. The stage still goes through all
  // transfers and still reads the status.
  bus.devices[0].outs_accepted = 0;
  bus.devices[0].in_packets.push_back(status_packet(1));
  const std::string path = temp_path("refused.xsvf");
  write_file(path, 200);  // 264 bytes to send: five transfers
  EXPECT_TRUE(upload(path).write_complete);
  EXPECT_EQ("S....E", progress.events);
  // The second-to-last record is the status read, which comes just before the close.
  EXPECT_EQ("in 81 64", bus.records[bus.records.size() - 2]);
}

TEST_F(UploadTest, StreamOfExactlyTheReadLimitIsSent) {
  bus.devices[0].in_packets.push_back(status_packet(1));
  const std::string path = temp_path("limit.xsvf");
  // A file of exactly the limit is accepted. Its 64 trailing bytes bring the transfer to
  // bytecode_buffer_size.
  write_file(path, bytecode_stream_limit);
  const upload_result result = upload(path);
  EXPECT_FALSE(result.stage.failed);
  EXPECT_TRUE(result.write_complete);
  EXPECT_EQ(std::size_t(bytecode_buffer_size), bus.bulk_out_bytes.size());
  EXPECT_EQ("S" + std::string(bytecode_buffer_size / 64 - 1, '.') + "E", progress.events);
}

// A file that cannot be read whole is refused before anything is sent or
// shown; the device is closed all the same.
TEST_F(UploadTest, UnreadableOrOverlongFileIsRefusedBeforeSending) {
  const std::string overlong = temp_path("overlong.xsvf");
  write_file(overlong, bytecode_stream_limit + 1);
  // One path lies in a directory never created, and the other is one byte over the limit. Both get
  // the same "Can't open" message.
  for (const std::string& path : {temp_path("no-such-dir/missing.xsvf"), overlong}) {
    SetUp();
    const upload_result result = upload(path);
    EXPECT_TRUE(result.stage.failed) << path;
    EXPECT_EQ("Can't open " + path + " file.\n", std::string(result.stage.message));
    EXPECT_FALSE(result.write_complete) << path;
    EXPECT_EQ("", progress.events) << path;
    // Only the close is recorded, so the device is shut even though nothing went out.
    EXPECT_EQ(std::vector<std::string>{"close 1"}, bus.records) << path;
    bus = fake_usb_bus{};
  }
}

// The file read back is held to the stream the compiler made: the same bytes
// go out; one byte changed, or the file a byte short or long, and nothing is
// sent or shown, the device is closed and the run is told why.
TEST_F(UploadTest, FileThatIsNotTheStreamMadeIsRefusedBeforeSending) {
  std::vector<unsigned char> made(300);
  // Same bytes as write_file would produce, so write_file(path, 300) rebuilds exactly the stream
  // checked here.
  for (std::size_t i = 0; i < made.size(); ++i) made[i] = static_cast<unsigned char>(i * 5 + 1);
  const content_check stream_made = content_check_of(made.data(), made.size());
  const std::string path = temp_path("readback.xsvf");

  write_file(path, made.size());
  bus.devices[0].in_packets.push_back(status_packet(1));
  const upload_result sent = upload(path, &stream_made);
  EXPECT_FALSE(sent.stage.failed);
  EXPECT_TRUE(sent.write_complete);
  EXPECT_EQ(made.size() + 64, bus.bulk_out_bytes.size());

  struct other_file {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> changed = made;
  // Flips the lowest bit of one byte in the middle of the file.
  changed[150] ^= 0x01;
  const std::vector<other_file> others{
      {"one byte changed", changed},
      {"a byte short", std::vector<unsigned char>(made.begin(), made.end() - 1)},
      {"a byte long", [&] {
         std::vector<unsigned char> longer = made;
         longer.push_back(0);
         return longer;
       }()}};
  for (const other_file& other : others) {
    SCOPED_TRACE(other.name);
    // A fresh bus, then SetUp reopens the device and clears progress before the file is rewritten
    // in place.
    bus = fake_usb_bus{};
    SetUp();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(other.bytes.data(), 1, other.bytes.size(), f);
    std::fclose(f);
    bus.devices[0].in_packets.push_back(status_packet(1));
    const upload_result result = upload(path, &stream_made);
    EXPECT_TRUE(result.stage.failed);
    EXPECT_EQ(path + " is not what this run wrote: not sent.\n", std::string(result.stage.message));
    EXPECT_FALSE(result.write_complete);
    EXPECT_EQ("", progress.events);
    EXPECT_EQ(std::vector<std::string>{"close 1"}, bus.records);
    EXPECT_TRUE(bus.bulk_out_bytes.empty());
  }
}

}  // namespace
