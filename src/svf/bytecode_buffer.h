// The byte-code stream buffer shared by the compiler, which assembles the
// stream in it, and the upload stage, which reads the byte-code file back
// into it and sends from it.
#ifndef KODRIK_SVF_BYTECODE_BUFFER_H
#define KODRIK_SVF_BYTECODE_BUFFER_H

#include <cstdint>

#include "file_safety.h"
#include "protocol/bytecode.h"
#include "stage_result.h"

namespace kodrik {

constexpr int bytecode_buffer_size = 131072;

// The upload sends the stream followed by one further packet from the
// buffer, so a stream may hold at most this many bytes.
constexpr int bytecode_stream_limit = bytecode_buffer_size - BYTECODE_PACKET_BYTES;

// Zero at program start.
extern unsigned char bytecode_buffer[bytecode_buffer_size];
// Bytes of bytecode_buffer in use.
extern std::int32_t bytecode_length;

// Appends the low byte of `value` to the stream; false, appending nothing,
// when the stream already holds bytecode_stream_limit bytes.
bool append_to_bytecode_stream(unsigned value);
// Why a compiler stops when that happens.
constexpr const char* bytecode_stream_full = "byte-code stream longer than 131008 bytes";

// The last step of both compilers: the SVF file they read (`read`) must be
// the one this run wrote (`expected_svf`, when given), so that another run
// writing the same names, or a file swapped in, is never sent as this run's
// program; then the stream in the buffer goes to the byte-code file. The file
// is opened only now, so that a refused SVF file leaves the old one alone.
stage_result write_bytecode_file(const char* svf_path, const content_check& read,
                                 const content_check* expected_svf, const char* bytecode_path);

}  // namespace kodrik

#endif
