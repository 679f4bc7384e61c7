// Byte-code records for hand-made test streams.
#ifndef KODRIK_TESTS_BOARD_STREAM_BUILDER_H
#define KODRIK_TESTS_BOARD_STREAM_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "protocol/bytecode.h"

// Appends records to one byte vector in call order and returns the builder so records chain;
// nothing checks that operand lengths agree with each other or with the last sdrsize.
class stream_builder {
 public:
  stream_builder& repeat(uint8_t r) { return add({XREPEAT, r}); }
  // The 16-bit wait goes out high byte first, so runtest(0x1234) writes XRUNTEST, 0x12, 0x34; wait
  // does the same.
  stream_builder& runtest(uint16_t w) { return add({XRUNTEST, uint8_t(w >> 8), uint8_t(w)}); }
  // The bit count is written as four bytes, most significant first: 97 bits gives 0, 0, 0, 97.
  stream_builder& sdrsize(uint32_t bits) {
    return add(
        {XSDRSIZE, uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)});
  }
  // Only one instruction byte follows the bit count, so this form suits instructions of up to 8
  // bits; longer or empty ones are built with op and bytes.
  stream_builder& sir(uint8_t bits, uint8_t instruction) { return add({XSIR, bits, instruction}); }
  stream_builder& sdr(const std::vector<uint8_t>& tdi) { return op(XSDR).bytes(tdi); }
  // The TDI bytes come first, then the expected TDO bytes; the caller sizes both to the data
  // length last set.
  stream_builder& sdrtdo(const std::vector<uint8_t>& tdi, const std::vector<uint8_t>& tdo) {
    return op(XSDRTDO).bytes(tdi).bytes(tdo);
  }
  stream_builder& mask(const std::vector<uint8_t>& m) { return op(XTDOMASK).bytes(m); }
  stream_builder& complete() { return op(XCOMPLETE); }
  stream_builder& state(uint8_t which) { return add({XSTATE, which}); }
  stream_builder& wait(uint16_t w) { return add({XWAIT, uint8_t(w >> 8), uint8_t(w)}); }
  stream_builder& sirtdo(uint8_t bits, const std::vector<uint8_t>& tdi,
                         const std::vector<uint8_t>& tdo, const std::vector<uint8_t>& mask) {
    return add({XSIRTDO, bits}).bytes(tdi).bytes(tdo).bytes(mask);
  }
  stream_builder& sdrcap(const std::vector<uint8_t>& tdi) { return op(XSDRCAP).bytes(tdi); }
  stream_builder& sircap(uint8_t bits, const std::vector<uint8_t>& tdi) {
    return add({XSIRCAP, bits}).bytes(tdi);
  }
  stream_builder& flush() { return op(XFLUSH); }
  stream_builder& op(uint8_t code) { return add({code}); }
  stream_builder& bytes(const std::vector<uint8_t>& b) {
    data_.insert(data_.end(), b.begin(), b.end());
    return *this;
  }
  // Unknown opcodes (one byte each) until the stream is `length` bytes long.
  stream_builder& pad_to(size_t length, uint8_t filler = 0x05) {
    while (data_.size() < length) data_.push_back(filler);
    return *this;
  }
  size_t size() const { return data_.size(); }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  stream_builder& add(std::initializer_list<uint8_t> b) {
    data_.insert(data_.end(), b);
    return *this;
  }
  std::vector<uint8_t> data_;
};

#endif
