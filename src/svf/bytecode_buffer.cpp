/*
 * Holds the shared stream buffer and its length, appends to it with a bound that leaves one packet
 * free, and writes the stream out only after confirming that the SVF read was this run's.
 */
#include "svf/bytecode_buffer.h"

#include <cstdio>

#include "jedec/stage_file.h"

namespace kodrik {

unsigned char bytecode_buffer[bytecode_buffer_size];
std::int32_t bytecode_length;

bool append_to_bytecode_stream(unsigned value) {
  // Checked before writing, so a full stream refuses the byte and the length never passes
  // bytecode_stream_limit.
  if (bytecode_length >= bytecode_stream_limit) return false;
  bytecode_buffer[bytecode_length++] = static_cast<unsigned char>(value & 0xffu);
  return true;
}

stage_result write_bytecode_file(const char* svf_path, const content_check& read,
                                 const content_check* expected_svf, const char* bytecode_path) {
  if (expected_svf != nullptr && !same_content(read, *expected_svf))
    return stage_failure("%s is not what this run wrote: not sent.\n", svf_path);
  stdio_file bytecode;
  const stage_result opened = open_output_stage_file(bytecode_path, "wb", svf_path, &bytecode);
  if (opened.failed) return opened;
  std::fwrite(bytecode_buffer, 1, std::size_t(bytecode_length), bytecode.get());
  return close_written_file(bytecode, bytecode_path);
}

}  // namespace kodrik
