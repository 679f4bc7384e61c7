// The byte-code stream buffer shared by the compiler, which assembles the
// stream in it, and the upload stage, which reads the byte-code file back
// into it and sends from it.
#ifndef KODRIK_SVF_BYTECODE_BUFFER_H
#define KODRIK_SVF_BYTECODE_BUFFER_H

#include <cstdint>

#include "protocol/bytecode.h"

namespace kodrik {

constexpr int bytecode_buffer_size = 131072;

// The upload sends the stream followed by one further packet from the
// buffer, so a stream may hold at most this many bytes.
constexpr int bytecode_stream_limit = bytecode_buffer_size - BYTECODE_PACKET_BYTES;

// Zero at program start.
extern unsigned char bytecode_buffer[bytecode_buffer_size];
// Bytes of bytecode_buffer in use.
extern std::int32_t bytecode_length;

}  // namespace kodrik

#endif
