#include "usb/capture_exchange.h"

#include <array>

#include "protocol/board_usb.h"
#include "firmware_image.h"
#include "usb/driver_ops.h"
#include "usb/firmware_bootstrap.h"

namespace kodrik {

namespace {

constexpr int packet_bytes = BYTECODE_PACKET_BYTES;
constexpr unsigned capture_pipe = BOARD_CAPTURE_PIPE;

// How many XFLUSH records start in each packet of the stream.
using flushes_per_packet = std::array<unsigned char, capture_stream_bytes / packet_bytes + 2>;

flushes_per_packet count_flushes(const capture_stream& stream) {
  flushes_per_packet counts{};
  for (int i = 0; i < stream.flush_count; ++i)
    ++counts[std::size_t(stream.flush_offsets[std::size_t(i)] / packet_bytes)];
  return counts;
}

// Reads one capture packet per flush, appending at *gathered; false when a
// read fails or would run past what the stream gathers.
bool read_captures(int flushes, unsigned char* captured, int limit, int* gathered) {
  for (int i = 0; i < flushes; ++i) {
    unsigned char packet[packet_bytes];
    const int got = bulk_read(&device_handle, capture_pipe, packet, packet_bytes);
    if (got < 0 || *gathered + got > limit) return false;
    for (int b = 0; b < got; ++b) captured[(*gathered)++] = packet[b];
  }
  return true;
}

}  // namespace

// Why this order cannot deadlock. The player plays a record only while a
// further packet waits on the stream pipe, so an XFLUSH in packet p is played
// once packet p+1 has been sent; it then waits until the capture pipe is
// free. The host sends packet p+1 only after it has read the capture packets
// of every XFLUSH in packet p-1, so when the player reaches an XFLUSH of
// packet p the capture pipe holds nothing older, and the host, after sending
// p+1, reads exactly the captures that packet p's XFLUSHes send, which the
// player can now play. Neither side waits on a transfer the other makes only
// later. The packet after the stream plays the stream's last records; then
// the host reads the last captures and the status.
exchange_result exchange_capture_stream(const capture_stream& stream, unsigned char* captured,
                                        upload_progress progress) {
  exchange_result result{};
  static std::array<unsigned char, capture_stream_bytes + packet_bytes> outgoing;
  outgoing.fill(0);
  for (int i = 0; i < stream.length; ++i) outgoing[std::size_t(i)] = stream.bytes[std::size_t(i)];
  const flushes_per_packet flushes = count_flushes(stream);

  const int total = stream.length + packet_bytes;
  const int packets = (total + packet_bytes - 1) / packet_bytes;
  int gathered = 0;
  bool heard = true;
  progress(upload_event::sending);
  for (int packet = 0; packet < packets; ++packet) {
    const int offset = packet * packet_bytes;
    const int length = total - offset < packet_bytes ? total - offset : packet_bytes;
    bulk_write(&device_handle, data_pipe, outgoing.data() + offset, length);
    // A player that sent nothing would hold every later XFLUSH: stop there.
    if (packet > 0 &&
        !read_captures(flushes[std::size_t(packet - 1)], captured, stream.captured, &gathered)) {
      heard = false;
      break;
    }
    if (packet + 1 < packets) progress(upload_event::packet_sent);
  }
  progress(upload_event::all_sent);
  status_buffer[0] = 0;
  if (heard) bulk_read(&device_handle, status_pipe, status_buffer, status_length);
  close_device(&device_handle);
  result.passed = status_buffer[0] == BOARD_STATUS_PASSED;
  if (!heard || gathered != stream.captured)
    result.stage = stage_failure("The board sent back no capture.\n");
  return result;
}

exchange_result hear_chip(int board, const capture_stream& stream, unsigned char* captured,
                          upload_progress progress) {
  if (ensure_firmware(board, &device_handle, firmware_image, board_manufacturer_text,
                      board_kept_product_text) != 0)
    return exchange_result{stage_failure("Can't open Quorvanel USB.\n"), false};
  return exchange_capture_stream(stream, captured, progress);
}

}  // namespace kodrik
