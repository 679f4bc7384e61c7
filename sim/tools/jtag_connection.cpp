#include "jtag_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace {

// A read or write that was interrupted, or found a non-blocking socket not
// ready, is tried again once the socket is ready; any other failure ends the
// connection.
bool retry_after(int fd, short events) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready{fd, events, 0};
  return poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

int send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && retry_after(fd, POLLOUT)) continue;
    if (n <= 0) return -1;
    sent += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

void serve_jtag_connection(int fd, xc9572xl::RemoteBitbang* bitbang) {
  char buffer[65536];
  std::string reply;
  for (;;) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && retry_after(fd, POLLIN)) continue;
    if (got <= 0) return;
    reply.clear();
    bool more = bitbang->feed(buffer, static_cast<size_t>(got), &reply);
    if (!reply.empty() && send_all(fd, reply) != 0) return;
    if (!more) return;
  }
}
