// serve-jtag's connection loop on a socket that makes it wait: non-blocking,
// so reads and writes find it not ready (EAGAIN), and a signal without
// SA_RESTART interrupting the waits (EINTR). The client sends its requests
// in small pieces with pauses and reads the replies only after the server's
// socket buffer has filled; every reply must still arrive, in order.
#include "jtag_connection.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

std::atomic<int> interruptions{0};
void count_interruption(int) { interruptions.fetch_add(1); }

// Reset, IDCODE into DR, then `reads` TCK cycles each reading TDO, then quit.
std::string idcode_requests(int reads) {
  std::string requests = "Bbrsut";
  auto clock = [&](int tms, bool read) {
    requests += static_cast<char>('0' + tms * 2);
    if (read) requests += 'R';
    requests += static_cast<char>('4' + tms * 2);
  };
  for (int i = 0; i < 5; i++) clock(1, false);
  for (int tms : {0, 1, 0, 0}) clock(tms, false);  // Idle, Select-DR, Capture-DR, Shift-DR
  for (int i = 0; i < reads; i++) clock(0, true);
  return requests + "Q";
}

void write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    ASSERT_GT(n, 0);
    data += n;
    length -= size_t(n);
  }
}

TEST(JtagConnectionTest, WaitsOnANonBlockingSocketAndThroughSignals) {
  // More replies than the socket buffers hold, so the server's writes block.
  const std::string requests = idcode_requests(600000);
  xc9572xl::Chip reference_chip;
  xc9572xl::RemoteBitbang reference(reference_chip);
  std::string expected;
  ASSERT_FALSE(reference.feed(requests.data(), requests.size(), &expected));
  ASSERT_EQ(expected.size(), 600000u);

  struct sigaction action {};
  action.sa_handler = count_interruption;  // no SA_RESTART: waits fail with EINTR
  struct sigaction old_action {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old_action), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  ASSERT_EQ(fcntl(sockets[0], F_SETFL, fcntl(sockets[0], F_GETFL) | O_NONBLOCK), 0);

  xc9572xl::Chip chip;
  xc9572xl::RemoteBitbang bitbang(chip);
  std::thread server([&] { serve_jtag_connection(sockets[0], &bitbang); });
  auto pause_and_interrupt = [&] {
    for (int i = 0; i < 3; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pthread_kill(server.native_handle(), SIGUSR1);
    }
  };
  // The start in pieces of three bytes, the reads in one burst unread.
  const size_t start = 60;
  for (size_t at = 0; at < start; at += 3) {
    write_all(sockets[1], requests.data() + at, 3);
    pause_and_interrupt();
  }
  std::thread reader_late([&] {
    std::string got;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char buffer[65536];
    while (got.size() < expected.size()) {
      const ssize_t n = read(sockets[1], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, size_t(n));
    }
    EXPECT_EQ(got, expected);
  });
  write_all(sockets[1], requests.data() + start, requests.size() - start);
  pause_and_interrupt();
  reader_late.join();
  server.join();

  EXPECT_TRUE(bitbang.quit());
  EXPECT_GT(interruptions.load(), 0);
  close(sockets[0]);
  close(sockets[1]);
  sigaction(SIGUSR1, &old_action, nullptr);
}

}  // namespace
