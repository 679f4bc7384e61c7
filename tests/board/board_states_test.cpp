// The virtual board's power-up states and faults, as the host's tests use
// them: bare controller, a firmware the host need not replace, a reload by
// the host, a board that never comes back, an unplug mid-stream, the chip's
// fuse array from and to JEDEC files.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board.h"
#include "board_host.h"
#include "firmware_image.h"
#include "fuse_map_writer.h"
#include "run_program.h"
#include "stream_builder.h"

namespace {

using an21xx::Handshake;
using Bytes = std::vector<uint8_t>;

// Tests put a vboard::Board, usually driven by a vboard::Host, into each power-up or fault state
// and check what the host then sees: a held CPU showing the core's default device, firmware that
// enumerates, a reload by the host, a load after which the board dies, an unplug during a stream,
// and fuses carried through JEDEC files. download() holds the 8051 through the register at kCpucs,
// writes the image, then releases it.
constexpr uint16_t kCpucs = 0x7F92;

// The host's firmware load: 8051 held, image written with request 0xA0,
// 8051 released.
void download(vboard::Host& host, const uint8_t* image, size_t size) {
  // Each write is a vendor OUT control request (type 0x40, request 0xA0) whose wValue is the
  // target address; every chunk must be acknowledged.
  auto write = [&](uint16_t address, const uint8_t* data, uint16_t length) {
    const usb_setup_packet s = usb_setup(0x40, 0xA0, address, 0, length);
    Bytes copy(data, data + length);
    ASSERT_EQ(host.control(s, copy.data()).handshake, Handshake::ack) << "at " << address;
  };
  const uint8_t hold = 1, run = 0;
  write(kCpucs, &hold, 1);
  // Chunks are at most 1024 bytes; a 2500-byte image goes out as 1024, 1024 and 452 bytes at 0,
  // 1024 and 2048, so the image must fit below 64 KiB.
  for (size_t at = 0; at < size; at += 1024)
    write(uint16_t(at), image + at, uint16_t(std::min<size_t>(1024, size - at)));
  write(kCpucs, &run, 1);
}

std::string text_of(const Bytes& descriptor) {
  std::string text;
  // Bytes 0 and 1 of a string descriptor are its length and type; each two-byte code unit after
  // them contributes its low byte, so {8,3,'W',0,'R',0,'F',0} gives "WRF".
  for (size_t i = 2; i + 1 < descriptor.size(); i += 2) text += char(descriptor[i]);
  return text;
}

TEST(BoardStates, BareControllerShowsTheCoresDefaultDevice) {
  vboard::Board board;
  EXPECT_TRUE(board.controller().cpu_held());
  board.controller().bus_reset();
  // GET_DESCRIPTOR for the 18-byte device descriptor; its bytes 10 and 11 are idProduct,
  // little-endian.
  const usb_setup_packet get = usb_setup(0x80, 6, 0x0100, 0, 18);
  Bytes device(18);
  ASSERT_EQ(board.controller().control_transfer(0, get, device.data(), 6000000).handshake,
            Handshake::ack);
  EXPECT_EQ(device[10] | device[11] << 8, 0x2131);
}

TEST(BoardStates, AnsweringFirmwareReportsXXXXAndWorksLikeTheSystemsOwn) {
  const vboard::Image image = vboard::answering_firmware_image();
  EXPECT_FALSE(std::equal(image.begin(), image.end(), firmware_image));
  vboard::Board board;
  board.boot_answering_firmware();
  vboard::Host host(board);
  ASSERT_TRUE(host.enumerate());
  Bytes manufacturer, product;
  ASSERT_EQ(host.get_descriptor(3, 1, 255, manufacturer), Handshake::ack);
  ASSERT_EQ(host.get_descriptor(3, 2, 255, product), Handshake::ack);
  EXPECT_EQ(text_of(manufacturer), "WRFW");
  EXPECT_EQ(text_of(product), "XXXX");
}

TEST(BoardStates, HostReloadRestartsTheFirmwareWhichComesBack) {
  vboard::Board board;
  board.boot_firmware();
  vboard::Host host(board);
  ASSERT_TRUE(host.enumerate());
  download(host, firmware_image, firmware_image_size);
  ASSERT_TRUE(host.enumerate()) << "the reloaded firmware re-enumerates";
  stream_builder s;
  // A single 8-bit instruction scan; status 1 is the player's pass.
  s.repeat(0).runtest(0).sir(8, 0xFF).complete();
  ASSERT_TRUE(host.send_stream(s.data()));
  EXPECT_EQ(host.read_status(), 1);
}

TEST(BoardStates, BoardThatFailsAfterALoadNeverComesBack) {
  vboard::Board board;
  board.boot_firmware();
  vboard::Host host(board);
  ASSERT_TRUE(host.enumerate());
  // Armed before the download, so the restart that follows the reload is the one that fails.
  board.fail_after_next_load();
  download(host, firmware_image, firmware_image_size);
  EXPECT_FALSE(host.enumerate(12000));
  EXPECT_FALSE(board.controller().attached());
  EXPECT_TRUE(board.unplugged());
}

TEST(BoardStates, UnplugMidStreamEndsEveryTransfer) {
  vboard::Board board;
  board.boot_firmware();
  vboard::Host host(board);
  ASSERT_TRUE(host.enumerate());
  // The 400 instruction scans need far more than 1000 TCK pulses, so the unplug lands mid-stream.
  board.unplug_after_tck_pulses(1000);
  stream_builder s;
  s.repeat(0).runtest(0);
  for (int i = 0; i < 400; ++i) s.sir(8, uint8_t(i));
  s.complete();
  EXPECT_FALSE(host.send_stream(s.data(), 1, 100));
  EXPECT_TRUE(board.unplugged());
  EXPECT_FALSE(board.controller().attached());
  EXPECT_EQ(host.read_status(100), -1);
  const uint64_t pulses = board.figures().tck_pulses;
  vboard::run_ms(board, 100);
  // A pulse count unchanged over 100 ms shows nothing runs after the unplug.
  EXPECT_EQ(board.figures().tck_pulses, pulses) << "the board is dead";
}

TEST(BoardStates, ChipFusesComeFromAndGoBackToJedecFiles) {
  scratch_directory dir;
  const fuse_bits fuses = random_fuse_bits(99);
  ASSERT_EQ(write_fuse_map(dir.file("in.jed"), fuses), 0);
  vboard::Board board;
  ASSERT_EQ(board.load_chip(dir.file("in.jed").c_str()), 0);
  ASSERT_EQ(board.save_chip(dir.file("out.jed").c_str()), 0);
  vboard::Board other;
  ASSERT_EQ(other.load_chip(dir.file("out.jed").c_str()), 0);
  for (int f = 0; f < fuse_map_fuses; ++f)
    ASSERT_EQ(other.chip().fuses().fuse(f), fuses[f] != 0) << "fuse " << f;
  // A failed load returns -1; the earlier successful loads and saves return 0.
  EXPECT_EQ(board.load_chip(dir.file("missing.jed").c_str()), -1);
}

}  // namespace
