#include "usb/bytecode_upload.h"

#include "svf/bytecode_buffer.h"
#include "usb/driver_ops.h"

#include <cstdio>
#include <cstdlib>

unsigned char status_buffer[status_length];

namespace {

constexpr int transfer_bytes = BYTECODE_PACKET_BYTES;
constexpr int trailing_bytes = BYTECODE_PACKET_BYTES;
constexpr unsigned char status_success = BOARD_STATUS_PASSED;

[[noreturn]] void refuse_file(const char* path) {
  std::printf("Can't open %s file.\n", path);
  close_device(&device_handle);
  std::exit(-1);
}

// Reads the whole file into bytecode_buffer and returns its length. A file
// longer than the read limit would lose its end record, after which the
// player never answers, so it is refused rather than cut.
int read_bytecode_file(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) refuse_file(path);
  const std::size_t n = std::fread(bytecode_buffer, 1, bytecode_stream_limit, file);
  const bool longer = n == static_cast<std::size_t>(bytecode_stream_limit) &&
                      std::fgetc(file) != EOF;
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (longer || failed) refuse_file(path);
  return static_cast<int>(n);
}

}  // namespace

// The player starts a record only while a further packet waits, so every
// packet that carries stream bytes goes out full and one more follows the
// packet with the end record. The status read is bounded by the driver's
// transfer time-out: no status means the zeroed status_buffer and the
// failure verdict.
void upload_bytecode(const char* path) {
  const int n = read_bytecode_file(path);
  int remaining = n + trailing_bytes;
  std::printf("Write start.\n");
  for (int offset = 0;;) {
    const int length = remaining > transfer_bytes ? transfer_bytes : remaining;
    bulk_write(&device_handle, data_pipe, bytecode_buffer + offset, length);
    offset += length;
    remaining -= length;
    if (remaining == 0) break;
    std::printf(".");
    std::fflush(stdout);  // the dots show the pace at which the board takes the stream
  }
  std::printf("\n");
  bulk_read(&device_handle, status_pipe, status_buffer, status_length);
  close_device(&device_handle);
  if (status_buffer[0] == status_success)
    std::printf("CPLD write complete.\n");
  else
    std::printf("****** ERR *******\n");
}
