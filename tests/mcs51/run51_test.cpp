// The run51 command line: its report, its stop conditions and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/wait.h>

namespace {

// Runs the subcommand through the shell with stderr merged into stdout, so refusals and faults are
// captured too. status gets the exit code, or -1 if the pipe could not open or the process did not
// exit normally.
std::string run(const std::string& arguments, int& status) {
  std::string output;
  FILE* pipe = popen((std::string(KODRIK_VBOARD) + " run51 " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) {
    status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

// Writes `text` to a file in the test's temporary folder and returns its path.
std::string write_file(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + name;
  // The temporary stream is flushed and closed at the end of this statement, before the path is
  // returned to run51.
  std::ofstream(path) << text;
  return path;
}

TEST(Run51, PrintsRegistersCountsAndIramAtTheSelfJump) {
  // MOV A,#12h; MOV B,#34h; MOV R7,#77h; MOV R0,#0FFh; MOV @R0,#5Ah; SJMP $
  std::string path =
      write_file("run51_ok.ihx", ":0D000000741275F0347F7778FF765A80FE19\n:00000001FF\n");
  int status = 0;
  std::string out = run(path + " --dump-iram", status);
  EXPECT_EQ(status, 0);
  std::string expected =
      "pc=000B a=12 b=34 psw=00 sp=07 dptr=0000 r0=FF r1=00 r2=00 r3=00 r4=00 r5=00 r6=00 r7=77\n"
      "instructions=6 cycles=14\n"
      "FF 00 00 00 00 00 00 77 00 00 00 00 00 00 00 00\n";
  // Only the first three lines are compared exactly: the registers, the counts and the first IRAM
  // row. In that row R0 (FF) and R7 (77) sit at addresses 0 and 7 of bank 0.
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  // MOV @R0 wrote 5A through R0=FF, so it is the last byte of the last row.
  EXPECT_NE(out.find("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5A\n"), std::string::npos);
  // Two report lines plus 16 rows of 16 bytes make 18 lines, so nothing else is printed.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 18);
}

TEST(Run51, StopsAtTheCycleLimitWithoutASelfJump) {
  // L: INC R2; SJMP L
  std::string path = write_file("run51_loop.ihx", ":030000000A80FD76\n:00000001FF\n");
  int status = 0;
  std::string out = run(path + " --max-cycles 40", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("r2=0A"), std::string::npos) << out;
  // At 40 cycles the loop has run 20 instructions, ten of them INC R2, which leaves R2 at 0A.
  // Reaching the cycle limit still exits 0.
  EXPECT_NE(out.find("instructions=20 cycles=40\n"), std::string::npos) << out;
}

TEST(Run51, ReportsAFaultAfterTheRegisters) {
  std::string path =
      write_file("run51_fault.ihx", ":020000000000FE\n:00000001FF\n");  // NOP NOP, then nothing
  int status = 0;
  std::string out = run(path, status);
  // A fault exits 1, apart from the 2 used for refusals. The fault line follows the register
  // report, hence the leading newline in the search.
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("\nfault pc=0002 cycle=2: fetch from unloaded code address 0x0002\n"),
            std::string::npos)
      << out;
}

TEST(Run51, RefusesBadArgumentsAndFiles) {
  std::string bad = write_file("run51_bad.ihx", ":0100000000FE\n:00000001FF\n");
  // Loaders stop below 0x1B40: on an 8 KB chip the endpoint buffers lie above.
  std::string high = write_file("run51_high.ihx", ":021B3F000000A4\n:00000001FF\n");
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"", "usage: kodrik-vboard run51"},
      {"a.ihx b.ihx", "usage: kodrik-vboard run51"},
      {"a.ihx --max-cycles", "usage: kodrik-vboard run51"},
      {"a.ihx --max-cycles 12x", "usage: kodrik-vboard run51"},
      {"a.ihx --verbose", "usage: kodrik-vboard run51"},
      {"/nonexistent/a.ihx", "cannot open /nonexistent/a.ihx"},
      {bad, "line 1: checksum mismatch"},
      {high, "line 1: data beyond the end of memory"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.arguments);
    int status = 0;
    std::string out = run(k.arguments, status);
    // Every refusal exits 2 and prints its message, whether it comes from the arguments or from a
    // file the loader rejects.
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find(k.message), std::string::npos) << out;
  }
}

}  // namespace
