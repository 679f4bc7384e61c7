// OpenOCD's remote_bitbang requests, decoded onto one chip. Socket-free so
// that tests can feed it bytes; the serve-jtag command owns the socket.
//
// Requests: '0'-'7' write TCK (4), TMS (2), TDI (1); 'R' read TDO (reply '0'
// or '1'); 'B'/'b' blink and 'r'-'u' reset lines (the chip has no TRST and
// no SRST: ignored); 'Q' quit. Any other byte is counted and ignored.
#ifndef KODRIK_SIM_XC9572XL_REMOTE_BITBANG_H
#define KODRIK_SIM_XC9572XL_REMOTE_BITBANG_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "chip.h"

namespace xc9572xl {

class RemoteBitbang {
 public:
  explicit RemoteBitbang(Chip& chip) : chip_(chip) {}

  // Applies the requests in `data` and appends replies to `reply`.
  // Returns false once a quit request has been seen; bytes after it are ignored.
  bool feed(const char* data, size_t size, std::string* reply);

  bool quit() const { return quit_; }
  uint64_t unknown_requests() const { return unknown_; }

 private:
  Chip& chip_;
  bool quit_ = false;
  uint64_t unknown_ = 0;
};

}  // namespace xc9572xl

#endif
