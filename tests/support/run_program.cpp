/*
 * Runs a built program as a child process with its standard output captured through a pipe, and
 * supplies the scratch directories, file helpers and file-size limit that tests use around such
 * runs. run_program forks; the child adds the environment entries, changes directory and execs,
 * while the parent reads the pipe to end of file before it waits, so the child cannot stall on a
 * full pipe while the parent waits. file_size_limit lowers the soft RLIMIT_FSIZE for its lifetime
 * and puts it back afterwards.
 */
#include "run_program.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

program_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& directory,
                           const std::vector<std::string>& environment) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {-1, "", {}};
  // Buffered test output is flushed first so the child does not inherit it and print it a second
  // time.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // putenv keeps the caller's strings themselves, which stay valid in the child until exec
    // replaces its image.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    if (chdir(directory.c_str()) == 0) execv(program.c_str(), argv.data());
    // Reached only when chdir or execv fails; _exit skips flushing the stdio buffers copied from
    // the parent, and the parent then reports status 127.
    _exit(127);
  }
  // The parent drops its write end so the read loop sees end of file once the child closes its
  // own.
  close(pipe_ends[1]);
  program_result result{-1, "", {}};
  char chunk[4096];
  for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
    result.output.append(chunk, std::size_t(got));
    // Each read result is kept as a piece, so output flushed separately shows up separately unless
    // reads merge it.
    result.pieces.emplace_back(chunk, std::size_t(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  // A failed fork (-1) or a death by signal leaves exit_status at -1.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exit_status = WEXITSTATUS(status);
  return result;
}

scratch_directory::scratch_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kodrik-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and creates the directory; if it fails, the test aborts.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

scratch_directory::~scratch_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string scratch_directory::file(const std::string& name) const { return path_ + "/" + name; }

std::string scratch_file(const std::string& name) {
  // Made on the first call and removed when the process exits.
  static const scratch_directory dir;
  return dir.file(name);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool file_exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

int write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  out.close();
  return out ? 0 : -1;
}

// The limit's signal is ignored so that the write fails with EFBIG instead of
// ending the process; the ignored disposition passes on through exec.
file_size_limit::file_size_limit(long bytes) {
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  was_unlimited_ = limit.rlim_cur == RLIM_INFINITY;
  // The current soft limit is saved for the destructor; the hard limit is left as it was.
  old_soft_limit_ = was_unlimited_ ? 0 : long(limit.rlim_cur);
  signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = rlim_t(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

file_size_limit::~file_size_limit() {
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit is put back.
  limit.rlim_cur = was_unlimited_ ? RLIM_INFINITY : rlim_t(old_soft_limit_);
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, SIG_DFL);
}
