#include "usb/bytecode_upload.h"

#include "file_safety.h"
#include "svf/bytecode_buffer.h"
#include "usb/driver_ops.h"

#include <cstdio>

namespace kodrik {

unsigned char status_buffer[status_length];

namespace {

constexpr int transfer_bytes = BYTECODE_PACKET_BYTES;
constexpr int trailing_bytes = BYTECODE_PACKET_BYTES;
constexpr unsigned char status_success = BOARD_STATUS_PASSED;

// Reads the whole file into bytecode_buffer and sets *length. A file longer
// than the read limit would lose its end record, after which the player never
// answers, so it is refused rather than cut.
stage_result read_bytecode_file(const char* path, int* length) {
  std::FILE* file = nullptr;
  stage_result opened = open_input_file(path, "rb", &file);
  if (opened.failed) return opened;
  const std::size_t n = std::fread(bytecode_buffer, 1, bytecode_stream_limit, file);
  const bool longer =
      n == static_cast<std::size_t>(bytecode_stream_limit) && std::fgetc(file) != EOF;
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (longer || failed) return stage_failure("Can't open %s file.\n", path);
  *length = static_cast<int>(n);
  return stage_done();
}

}  // namespace

// The player starts a record only while a further packet waits, so every
// packet that carries stream bytes goes out full and one more follows the
// packet with the end record. The status read is bounded by the driver's
// transfer time-out: no status means the zeroed status_buffer and the
// failure verdict.
upload_result upload_bytecode(const char* path, upload_progress progress,
                              const content_check* expected) {
  upload_result result{};
  int n = 0;
  result.stage = read_bytecode_file(path, &n);
  if (!result.stage.failed && expected != nullptr &&
      !same_content(content_check_of(bytecode_buffer, std::size_t(n)), *expected))
    result.stage = stage_failure("%s is not what this run wrote: not sent.\n", path);
  if (result.stage.failed) {
    close_device(&device_handle);
    return result;
  }
  int remaining = n + trailing_bytes;
  progress(upload_event::sending);
  for (int offset = 0;;) {
    const int length = remaining > transfer_bytes ? transfer_bytes : remaining;
    bulk_write(&device_handle, data_pipe, bytecode_buffer + offset, length);
    offset += length;
    remaining -= length;
    if (remaining == 0) break;
    progress(upload_event::packet_sent);
  }
  progress(upload_event::all_sent);
  bulk_read(&device_handle, status_pipe, status_buffer, status_length);
  close_device(&device_handle);
  result.write_complete = status_buffer[0] == status_success;
  return result;
}

}  // namespace kodrik
