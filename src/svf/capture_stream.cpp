/*
 * Builds a capture stream record by record in a fixed array, tracking the XRUNTEST and XSDRSIZE in
 * force so that each is sent only when it changes. begin_capture_stream must come first: it clears
 * the struct and sets data_wait to -1. Each capture passes through make_room, which counts the
 * bytes gathered and puts an XFLUSH, recording its offset, in front of a capture that would
 * overfill the player's packet. end_capture_stream flushes any remainder and closes with
 * XCOMPLETE. Running out of room in either array only sets overflowed, which callers must check.
 */
#include "svf/capture_stream.h"

#include <initializer_list>

namespace kodrik {

namespace {

void append(capture_stream* stream, std::initializer_list<unsigned> values) {
  // Refuses the whole record rather than part of it; overflowed then stays set until
  // begin_capture_stream clears it.
  if (stream->length + static_cast<int>(values.size()) > capture_stream_bytes) {
    stream->overflowed = true;
    return;
  }
  for (unsigned value : values)
    stream->bytes[static_cast<std::size_t>(stream->length++)] = static_cast<unsigned char>(value);
}

// Big-endian, as every multi-byte operand.
void append_value(capture_stream* stream, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) append(stream, {unsigned(value >> (8 * i)) & 0xffu});
}

void flush(capture_stream* stream) {
  if (stream->flush_count == capture_stream_flushes) {
    stream->overflowed = true;
    return;
  }
  // The offset recorded is that of the XFLUSH opcode itself, taken before it is appended.
  stream->flush_offsets[static_cast<std::size_t>(stream->flush_count++)] = stream->length;
  append(stream, {XFLUSH});
  stream->gathered = 0;
}

// A capture that would overfill the player's packet goes into the next one.
void make_room(capture_stream* stream, int bytes) {
  // When gathered plus this capture would exceed BYTECODE_CAPTURE_BYTES, the earlier captures are
  // flushed first and this capture starts the new count.
  if (stream->gathered + bytes > BYTECODE_CAPTURE_BYTES) flush(stream);
  stream->gathered += bytes;
  stream->captured += bytes;
}

// Long waits go out as several records, none shorter than asked in total.
void append_waits(capture_stream* stream, std::uint32_t units) {
  while (units > 0) {
    // Example: 70000 units become XWAIT 65535, then XWAIT 4465.
    const std::uint32_t part = units > 0xffff ? 0xffff : units;
    append(stream, {XWAIT});
    append_value(stream, part, 2);
    units -= part;
  }
}

}  // namespace

void begin_capture_stream(capture_stream* stream) {
  *stream = capture_stream{};
  stream->data_wait = -1;
  append(stream, {XSTATE, XSTATE_RESET});
}

void add_instruction(capture_stream* stream, std::uint8_t instruction, bool capture) {
  if (capture) {
    make_room(stream, 1);
    append(stream, {XSIRCAP, 8, instruction});
  } else {
    append(stream, {XSIR, 8, instruction});
  }
}

void add_data_scan(capture_stream* stream, int bits, std::uint64_t value, std::uint32_t wait_units,
                   bool capture) {
  // Example: 50 bits take 7 bytes and 18 bits take 3.
  const int bytes = (bits + 7) / 8;
  if (stream->data_bits != bits) {
    append(stream, {XSDRSIZE});
    append_value(stream, static_cast<std::uint64_t>(bits), 4);
    stream->data_bits = bits;
  }
  // One XRUNTEST holds up to 0xffff units; a longer wait takes XWAITs after.
  const std::uint32_t in_record = wait_units > 0xffff ? 0xffff : wait_units;
  // Because data_wait starts at -1, the first data scan always sends an XRUNTEST, even one of 0.
  if (stream->data_wait != static_cast<long>(in_record)) {
    append(stream, {XRUNTEST});
    append_value(stream, in_record, 2);
    stream->data_wait = static_cast<long>(in_record);
  }
  if (capture) make_room(stream, bytes);
  append(stream, {capture ? unsigned{XSDRCAP} : unsigned{XSDR}});
  append_value(stream, value, bytes);
  // Example: a wait of 70000 gives XRUNTEST 65535 before the scan and XWAIT 4465 after it.
  append_waits(stream, wait_units - in_record);
}

void add_wait(capture_stream* stream, std::uint32_t wait_units) {
  append_waits(stream, wait_units);
}

void end_capture_stream(capture_stream* stream) {
  if (stream->gathered > 0) flush(stream);
  append(stream, {XCOMPLETE});
}

}  // namespace kodrik
