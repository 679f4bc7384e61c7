// Speed of run51 against s51: the same CPU-bound program (busy.asm) run to
// the same end (its `SJMP $`) in both, each as its own process. Prints the
// wall and CPU time of each, instructions per CPU second, and the ratio.
// Usage: bench_run51_vs_s51 [repeats]   (default 3; the best run of each counts)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// POSIX defines environ without declaring it in a header; passing it to posix_spawnp hands the
// child this process's environment.
extern char** environ;

namespace {

// Both times are in seconds: wall spans spawn to reap, and cpu is the child's user plus system
// time reported by wait4.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

// Runs argv with its output sent to `output_path`; false when it cannot start
// or does not exit with status 0.
bool timed_run(const std::vector<std::string>& args, const std::string& output_path, Timing& t) {
  // argv points into the strings of args, which must outlive the spawn; the const_cast exists only
  // because posix_spawnp takes char* const[].
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads stdin from /dev/null so it cannot block on input; stdout goes to the output
  // file, which is truncated on each run.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The file actions run in order, so dup2 after the open sends stderr to the same file; swapped,
  // stderr would copy the parent's stdout.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  // posix_spawnp searches PATH when argv[0] has no slash, and it reports failure through its
  // return value, not errno.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage usage{};
  // wait4 returns the resource usage of this one child.
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The timeval fields are summed into seconds; for example, 1 s 250000 us of user time plus 50000
  // us of system time gives 1.3.
  t.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
          usage.ru_stime.tv_usec / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// If the file cannot be opened, the result is an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The symbol file is scanned word by word for "done", and the following word is read as hex; the
// result is false when the label is missing or its value does not parse.
bool done_address(unsigned& address) {
  std::ifstream sym(KODRIK_BUSY_SYM);
  std::string word;
  while (sym >> word) {
    if (word == "done" && sym >> std::hex >> address) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and the next line raises that to 1.
  int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  if (repeats < 1) repeats = 1;
  unsigned done = 0;
  if (!done_address(done)) {
    std::printf("no label done in %s\n", KODRIK_BUSY_SYM);
    return 1;
  }
  // The scratch names include the process id, so concurrent runs use separate files.
  std::string dir = "/tmp/kodrik_bench_" + std::to_string(getpid());
  std::string script = dir + ".s51";
  {
    char stop[64];
    // The s51 run stops at the address of done; for done = 0x12a the line is "run 0 0x012a".
    std::snprintf(stop, sizeof stop, "run 0 0x%04x\n", done);
    std::ofstream cmd(script);
    // Internal RAM is cleared before the load, and the state is printed after the run so that the
    // PC can be checked below.
    cmd << "fill iram 0 0xff 0\nload \"" KODRIK_BUSY_IHX "\"\n" << stop << "state\nquit\n";
  }
  std::string ours_out = dir + ".run51.txt";
  std::string peer_out = dir + ".s51.txt";

  // The 1e9-second start makes the first repeat always replace both bests.
  Timing best_ours{1e9, 1e9}, best_peer{1e9, 1e9};
  for (int i = 0; i < repeats; ++i) {
    Timing ours, peer;
    if (!timed_run({KODRIK_VBOARD, "run51", KODRIK_BUSY_IHX, "--max-cycles", "1000000000"},
                   ours_out, ours)) {
      std::printf("run51 failed:\n%s", read_file(ours_out).c_str());
      return 1;
    }
    if (!timed_run({KODRIK_S51, "-t", "DS320", "-C", script}, peer_out, peer)) {
      std::printf("s51 failed:\n%s", read_file(peer_out).c_str());
      return 1;
    }
    // The best run is chosen by CPU time, and its wall time comes along with it.
    if (ours.cpu < best_ours.cpu) best_ours = ours;
    if (peer.cpu < best_peer.cpu) best_peer = peer;
  }

  unsigned long long instructions = 0, cycles = 0;
  // ours_out holds only the last run51 output, so the counts are taken from that run.
  std::string report = read_file(ours_out);
  size_t at = report.find("instructions=");
  if (at == std::string::npos || std::sscanf(report.c_str() + at, "instructions=%llu cycles=%llu",
                                             &instructions, &cycles) != 2) {
    std::printf("unexpected run51 output:\n%s", report.c_str());
    return 1;
  }
  std::string peer_report = read_file(peer_out);
  char pc_text[32];
  // The PC is matched in six-digit form, so 0x12a is looked for as "PC= 0x00012a".
  std::snprintf(pc_text, sizeof pc_text, "PC= 0x%06x", done);
  if (peer_report.find(pc_text) == std::string::npos) {
    std::printf("s51 did not reach 0x%04x:\n%s", done, peer_report.c_str());
    return 1;
  }

  std::printf("workload: %s, %llu instructions, %llu machine cycles (best of %d)\n",
              KODRIK_BUSY_IHX, instructions, cycles, repeats);
  // Both rates divide run51's instruction count, which makes the comparison depend on s51 running
  // the same program to the same address.
  std::printf("run51: wall %.3f s, cpu %.3f s, %.1f M instructions per cpu second\n",
              best_ours.wall, best_ours.cpu, instructions / best_ours.cpu / 1e6);
  std::printf("s51:   wall %.3f s, cpu %.3f s, %.1f M instructions per cpu second\n",
              best_peer.wall, best_peer.cpu, instructions / best_peer.cpu / 1e6);
  // A ratio above 1 means run51 took less time than s51.
  std::printf("ratio: %.1fx (cpu), %.1fx (wall)\n", best_peer.cpu / best_ours.cpu,
              best_peer.wall / best_ours.wall);
  // These removals run only when everything succeeded; each early return leaves the files in
  // place.
  std::remove(script.c_str());
  std::remove(ours_out.c_str());
  std::remove(peer_out.c_str());
  return 0;
}
