/*
 * Decodes each request byte in order, setting the chip's pins or appending TDO replies. The quit
 * flag persists across calls, so once it is set every later feed does nothing.
 */
#include "remote_bitbang.h"

namespace xc9572xl {

bool RemoteBitbang::feed(const char* data, size_t size, std::string* reply) {
  for (size_t i = 0; i < size && !quit_; i++) {
    char request = data[i];
    if (request >= '0' && request <= '7') {
      int pins = request - '0';
      chip_.set_pins(pins & 4, pins & 2, pins & 1);
    } else if (request == 'R') {
      reply->push_back(chip_.tdo() ? '1' : '0');
    } else if (request == 'Q') {
      quit_ = true;
    } else if (request == 'B' || request == 'b' || (request >= 'r' && request <= 'u')) {
      continue;
    } else {
      unknown_++;
    }
  }
  return !quit_;
}

}  // namespace xc9572xl
