// A byte-code stream built in memory for the operations that hear the chip
// (detect, verify, read back, erase, blank check), with the places of its
// XFLUSH records, which the exchange needs to know when to read.
//
// Every record begins and ends in Run-Test/Idle. The player waits its
// XRUNTEST value after every data scan, so the builder sends XRUNTEST only
// when the wait a scan asks for differs from the one in force; a wait after
// an instruction scan is an XWAIT. Captures gather in the player's packet,
// so the builder puts an XFLUSH in front of any capture that would not fit.
#ifndef KODRIK_SVF_CAPTURE_STREAM_H
#define KODRIK_SVF_CAPTURE_STREAM_H

#include <array>
#include <cstdint>

#include "protocol/bytecode.h"

namespace kodrik {

// A read of all 1,620 words and its trailing scan, 8 bytes each, with an
// XFLUSH per nine of them, fits with room to spare.
constexpr int capture_stream_bytes = 16384;
constexpr int capture_stream_flushes = 512;
constexpr int capture_stream_captured_bytes = 16384;

struct capture_stream {
  std::array<unsigned char, capture_stream_bytes> bytes;
  int length;
  std::array<int, capture_stream_flushes> flush_offsets;  // of each XFLUSH opcode
  int flush_count;
  int gathered;     // captured bytes since the last XFLUSH
  int captured;     // captured bytes in the whole stream
  long data_wait;   // XRUNTEST in force, -1 before the first
  long data_bits;   // XSDRSIZE in force, 0 before the first
  bool overflowed;  // a record did not fit: the stream is unusable
};

// An empty stream that starts with the TAP walked through Test-Logic-Reset
// to Run-Test/Idle.
void begin_capture_stream(capture_stream* stream);

// An instruction scan of 8 bits; with `capture`, its captured bits are kept.
void add_instruction(capture_stream* stream, std::uint8_t instruction, bool capture);

// A data scan of `bits` (at most 64) shifting in `value` (bit 0 first), then
// `wait_units` in Run-Test/Idle; with `capture`, the bits shifted out are
// kept in ceil(bits/8) bytes, most significant first.
void add_data_scan(capture_stream* stream, int bits, std::uint64_t value, std::uint32_t wait_units,
                   bool capture);

// Stays in Run-Test/Idle this many wait units (after an instruction scan).
void add_wait(capture_stream* stream, std::uint32_t wait_units);

// Sends what has gathered (if anything has) and ends the stream.
void end_capture_stream(capture_stream* stream);

}  // namespace kodrik

#endif
