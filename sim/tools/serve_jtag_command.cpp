/*
 * Runs the serve-jtag subcommand. It parses a port, an optional hex IDCODE and an optional chip
 * file path, then builds a Chip whose time advances a fixed amount per rising TCK edge, loading
 * its fuses from the file when that file exists. It then listens on the loopback address, accepts
 * one client and hands the connected socket to serve_jtag_connection together with a RemoteBitbang
 * that wraps the chip. When that call returns, it prints the chip's counters and, if a path was
 * given, writes the fuses back to it, so a path that did not exist is created at the end.
 */
#include "serve_jtag_command.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chip.h"
#include "jtag_connection.h"
#include "remote_bitbang.h"
#include "subcommands.h"

namespace {

// Nanoseconds added on each rising TCK edge when no board drives the chip's clock. At 1000 each
// TCK cycle counts as one microsecond toward the erase, program and blank-check deadlines.
constexpr uint64_t ns_per_tck_served_alone = 1000;

struct ServeOptions {
  // -1 means no --port was seen, which parse_options rejects; 0 is valid and lets the kernel pick
  // a free port.
  long port = -1;
  uint32_t idcode = xc9572xl::default_idcode;
  const char* chip_path = nullptr;
};

// Returns 0 on success and -1 on an unknown flag, a flag without its value, a malformed or
// out-of-range number, or a second operand. For example, "--port 70000" fails the range check,
// while "--idcode 1f" sets 0x1f.
int parse_options(int argc, char** argv, ServeOptions* options) {
  for (int i = 1; i < argc; i++) {
    char* end = nullptr;
    if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      options->port = strtol(argv[++i], &end, 10);
      // Checking *end rejects trailing text such as "80x".
      if (*end != '\0' || options->port < 0 || options->port > 65535) return -1;
    } else if (strcmp(argv[i], "--idcode") == 0 && i + 1 < argc) {
      // Base 16, so digits are read as hex with or without a 0x prefix; the upper bound matters
      // where unsigned long is wider than 32 bits.
      unsigned long idcode = strtoul(argv[++i], &end, 16);
      if (*end != '\0' || idcode > 0xffffffffu) return -1;
      options->idcode = static_cast<uint32_t>(idcode);
    } else if (argv[i][0] != '-' && options->chip_path == nullptr) {
      options->chip_path = argv[i];
    } else {
      return -1;
    }
  }
  return options->port < 0 ? -1 : 0;
}

// Closes a socket descriptor when it goes out of scope.
struct Socket {
  // -1 marks "no descriptor", so a Socket that was never opened closes nothing when destroyed.
  int fd = -1;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

int open_listener(long port, Socket* listener, int* bound_port) {
  listener->fd = socket(AF_INET, SOCK_STREAM, 0);
  if (listener->fd < 0) return -1;
  int on = 1;
  // Lets a restarted server rebind a port that is still in TIME_WAIT; a failure here is ignored.
  setsockopt(listener->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener->fd, 1) != 0)
    return -1;
  socklen_t length = sizeof address;
  // Reads back the kernel-chosen port, which is needed for the port-0 case.
  if (getsockname(listener->fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  *bound_port = ntohs(address.sin_port);
  return 0;
}

bool file_exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

}  // namespace

int serve_jtag_command(int argc, char** argv) {
  ServeOptions options;
  if (parse_options(argc, argv, &options) != 0) {
    printf("usage: kodrik-vboard %s\n", serve_jtag_command_usage);
    return 2;
  }
  xc9572xl::Chip chip;
  chip.set_idcode(options.idcode);
  chip.set_ns_per_tck(ns_per_tck_served_alone);
  // A path that does not exist yet is not an error: the chip stays erased and the file is written
  // at the end. An existing file that fails to load ends the command with 1.
  if (options.chip_path != nullptr && file_exists(options.chip_path) &&
      chip.load_jedec(options.chip_path) != 0)
    return 1;

  Socket listener;
  int port = 0;
  if (open_listener(options.port, &listener, &port) != 0) {
    printf("serve-jtag: cannot listen on 127.0.0.1:%ld: %s\n", options.port, strerror(errno));
    return 1;
  }
  printf("listening on 127.0.0.1:%d\n", port);
  // Flushed so that a process reading stdout through a pipe sees the port before accept blocks.
  fflush(stdout);

  Socket connection;
  // Retried only when a signal interrupts accept; any other failure ends the command.
  do {
    connection.fd = accept(listener.fd, nullptr, nullptr);
  } while (connection.fd < 0 && errno == EINTR);
  if (connection.fd < 0) {
    printf("serve-jtag: accept failed: %s\n", strerror(errno));
    return 1;
  }
  int on = 1;
  // Sends each small reply at once instead of letting TCP hold it back to coalesce with later
  // data.
  setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  xc9572xl::RemoteBitbang bitbang(chip);
  // Returns when the client quits or the connection ends; the chip keeps every change made over
  // the connection.
  serve_jtag_connection(connection.fd, &bitbang);

  const xc9572xl::ChipCounters& counters = chip.counters();
  printf(
      "%s: %llu TCK pulses, %llu IR scans, %llu DR scans, %llu erases, %llu rows programmed, "
      "%llu aborted, %llu unknown requests\n",
      bitbang.quit() ? "quit" : "disconnected",
      static_cast<unsigned long long>(counters.tck_pulses),
      static_cast<unsigned long long>(counters.ir_scans),
      static_cast<unsigned long long>(counters.dr_scans),
      static_cast<unsigned long long>(counters.erases),
      static_cast<unsigned long long>(counters.rows_programmed),
      static_cast<unsigned long long>(counters.aborted),
      static_cast<unsigned long long>(bitbang.unknown_requests()));
  // Saved on quit and on disconnect alike, so an aborted session still writes whatever the array
  // holds.
  if (options.chip_path != nullptr && chip.save_jedec(options.chip_path) != 0) return 1;
  return 0;
}
