// The chip's kodrik-vboard subcommands as a user runs them: compare, and
// serve-jtag played by OpenOCD with the SVF program our translator writes.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "chip.h"
#include "fuse_map_writer.h"
#include "jedec/svf_writer.h"
#include "run_program.h"

namespace {

using namespace kodrik;

const std::string vboard = KODRIK_VBOARD;

// kodrik-vboard serve-jtag running as a child process; killed at destruction
// if it has not ended by itself.
class JtagServer {
 public:
  JtagServer(const std::string& directory, const std::string& chip_file) {
    int pipe_ends[2];
    // If the pipe cannot be made, no child is started and port() stays -1, so callers see a failed
    // start through the port alone.
    if (pipe(pipe_ends) != 0) return;
    // Flushes every stdio buffer before forking so text still buffered in this process is not
    // written a second time by the child.
    fflush(nullptr);
    pid_ = fork();
    // In the child, stdout goes into the pipe, and the chip file path is taken relative to the
    // scratch directory after chdir; exit status 127 marks a failed chdir or exec.
    if (pid_ == 0) {
      dup2(pipe_ends[1], STDOUT_FILENO);
      close(pipe_ends[0]);
      close(pipe_ends[1]);
      if (chdir(directory.c_str()) == 0)
        execl(vboard.c_str(), vboard.c_str(), "serve-jtag", "--port", "0", chip_file.c_str(),
              static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent drops its write end so that read() returns 0 once the child closes its stdout,
    // which read_output treats as end of output.
    close(pipe_ends[1]);
    output_fd_ = pipe_ends[0];
    // Port 0 lets the system pick a free port, so the actual port is learned only from the
    // server's first line, waited for up to 20 seconds.
    std::string line = read_output(std::chrono::seconds(20), true);
    int port = 0;
    // A first line of another form leaves port_ at -1, as with an unreadable chip file.
    if (sscanf(line.c_str(), "listening on 127.0.0.1:%d", &port) == 1) port_ = port;
  }

  ~JtagServer() {
    // Only a child not yet reaped by wait_exit is killed, so an exited child's pid is never
    // signalled.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0) close(output_fd_);
  }

  int port() const { return port_; }

  // Waits (bounded) for the server to end; its exit status, or -1.
  int wait_exit(std::chrono::seconds limit) {
    // Draining to end of output first keeps the pipe from filling; if the limit passes,
    // read_output kills the server, so the waitpid below cannot block forever.
    output_ += read_output(limit, false);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) {
      exited_ = true;
      // A server ended by a signal, including the kill at the time limit, also yields -1.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return -1;
  }

  const std::string& output() const { return output_; }

 private:
  // Reads the server's output until the first line (or end of output) or
  // until the time limit; a server that hangs is killed at the limit.
  std::string read_output(std::chrono::seconds limit, bool first_line_only) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fd{output_fd_, POLLIN, 0};
      // The 100 ms poll timeout makes the loop recheck the deadline even when the server is
      // silent.
      if (poll(&fd, 1, 100) <= 0) continue;
      char chunk[512];
      ssize_t got = read(output_fd_, chunk, sizeof chunk);
      // Zero or a read error ends reading without killing the server, since its output has closed.
      if (got <= 0) return text;
      text.append(chunk, static_cast<size_t>(got));
      if (first_line_only && text.find('\n') != std::string::npos) return text;
    }
    // Reached only when the deadline passes, including a server that never prints its first line.
    kill(pid_, SIGKILL);
    return text;
  }

  pid_t pid_ = -1;
  int output_fd_ = -1;
  int port_ = -1;
  bool exited_ = false;
  std::string output_;
};

// Plays `svf` with OpenOCD against a server; returns OpenOCD's log.
std::string play_with_openocd(const scratch_directory& dir, int port, const std::string& svf) {
  const std::string log = dir.file("openocd.log");
  std::string port_text = std::to_string(port);
  // timeout bounds OpenOCD at 120 seconds; the final shutdown command makes it exit and disconnect
  // from the server after the SVF is played.
  run_program("/usr/bin/timeout",
              {"120", KODRIK_OPENOCD,
               "-l",  log,
               "-c",  "adapter driver remote_bitbang",
               "-c",  "remote_bitbang host 127.0.0.1",
               "-c",  "remote_bitbang port " + port_text,
               "-c",  "transport select jtag",
               "-c",  "jtag newtap xc9572xl tap -irlen 8 -expected-id 0x59604093",
               "-c",  "init",
               "-c",  "svf -tap xc9572xl.tap " + svf + " -quiet",
               "-c",  "shutdown"},
              dir.path());
  // OpenOCD's messages are taken from the -l log file, not from its console output.
  return read_file(log);
}

struct OpenocdRun {
  std::string openocd_log;
  program_result compare;
  int server_status;
};

// Writes a random design, translates it, optionally weakens the SVF, plays it
// against a fresh served chip and compares the saved chip with the design.
OpenocdRun program_served_chip(const scratch_directory& dir, const std::string& from,
                               const std::string& to) {
  const std::string design = dir.file("design.jed"), svf = dir.file("design.svf");
  // Seed 2024 makes the random design the same on every run.
  EXPECT_EQ(write_fuse_map(design, random_fuse_bits(2024)), 0);
  EXPECT_FALSE(jed_to_svf(design.c_str(), svf.c_str()).failed);
  std::string text = read_file(svf);
  // The search resumes after the inserted text, so the replacement is never rescanned; an empty
  // `from` skips the loop, since find("") would match at every position. For example, each
  // "RUNTEST 20000 TCK;" becomes "RUNTEST 2000 TCK;".
  for (size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos;
       at += to.size())
    text.replace(at, from.size(), to);
  EXPECT_EQ(write_file(svf, text), 0);

  // The server saves the programmed fuses to chip.jed in the scratch directory, which compare
  // reads afterwards.
  JtagServer server(dir.path(), "chip.jed");
  EXPECT_GT(server.port(), 0);
  OpenocdRun run;
  run.openocd_log = play_with_openocd(dir, server.port(), svf);
  run.server_status = server.wait_exit(std::chrono::seconds(30));
  run.compare = run_program(vboard, {"compare", "chip.jed", "design.jed"}, dir.path());
  return run;
}

TEST(VboardChipToolsTest, OpenocdProgramsTheServedChipWithOurSvf) {
  scratch_directory dir;
  OpenocdRun run = program_served_chip(dir, "", "");
  EXPECT_NE(run.openocd_log.find("tap/device found: 0x59604093"), std::string::npos)
      << run.openocd_log;
  EXPECT_NE(run.openocd_log.find("svf file programmed successfully"), std::string::npos)
      << run.openocd_log;
  EXPECT_EQ(run.openocd_log.find("tdo check error"), std::string::npos) << run.openocd_log;
  EXPECT_EQ(run.server_status, 0);
  EXPECT_EQ(run.compare.exit_status, 0) << run.compare.output;
  EXPECT_EQ(run.compare.output, "fuse maps are equal\n");
}

TEST(VboardChipToolsTest, OpenocdReportsMismatchWhenProgramWaitsAreTooShort) {
  scratch_directory dir;
  // With the wait cut from 20000 to 2000 clocks, the served chip's verify reads disagree with the
  // SVF's expected TDO, yet the server still exits normally.
  OpenocdRun run = program_served_chip(dir, "RUNTEST 20000 TCK;", "RUNTEST 2000 TCK;");
  EXPECT_NE(run.openocd_log.find("tdo check error"), std::string::npos) << run.openocd_log;
  EXPECT_EQ(run.server_status, 0);
  EXPECT_EQ(run.compare.exit_status, 1);
  EXPECT_NE(run.compare.output.find("fuse words differ"), std::string::npos);
}

TEST(VboardChipToolsTest, CompareListsDifferingWordsAndExitStatus) {
  scratch_directory dir;
  fuse_bits fuses = zero_fuse_bits();
  ASSERT_EQ(write_fuse_map(dir.file("a.jed"), fuses), 0);
  fuses[xc9572xl::fuse_number(3, 9, 8)] = 1;  // row 3, narrow column 9, block 1 bit 0
  ASSERT_EQ(write_fuse_map(dir.file("b.jed"), fuses), 0);

  // compare's exit status is 0 for equal maps, 1 for differing words and 2 for a missing file or a
  // missing argument.
  program_result same = run_program(vboard, {"compare", "a.jed", "a.jed"}, dir.path());
  EXPECT_EQ(same.exit_status, 0);
  program_result differ = run_program(vboard, {"compare", "a.jed", "b.jed"}, dir.path());
  EXPECT_EQ(differ.exit_status, 1);
  EXPECT_EQ(differ.output,
            "row   3 col  9 (address 06c): 00000000 00000100\n1 of 1620 fuse words differ\n");
  program_result missing = run_program(vboard, {"compare", "a.jed", "none.jed"}, dir.path());
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_NE(missing.output.find("none.jed"), std::string::npos);
  EXPECT_EQ(run_program(vboard, {"compare", "a.jed"}, dir.path()).exit_status, 2);
}

TEST(VboardChipToolsTest, ServerKeepsAChipFileItCannotRead) {
  scratch_directory dir;
  ASSERT_EQ(write_file(dir.file("chip.jed"), "not a fuse map"), 0);
  JtagServer server(dir.path(), "chip.jed");
  // A chip file that cannot be read as a fuse map stops the server before it prints its listening
  // line.
  EXPECT_EQ(server.port(), -1);
  EXPECT_EQ(server.wait_exit(std::chrono::seconds(10)), 1);
  EXPECT_EQ(read_file(dir.file("chip.jed")), "not a fuse map");
}

}  // namespace
