// Running a built program in a directory of its own, for tests that check
// what a user sees: standard output, exit status and the files left behind.
#ifndef KODRIK_TESTS_SUPPORT_RUN_PROGRAM_H
#define KODRIK_TESTS_SUPPORT_RUN_PROGRAM_H

#include <string>
#include <vector>

struct program_result {
  int exit_status;     // 0-255, or -1 when the program did not exit normally
  std::string output;  // everything written to standard output
  // The same output in the pieces in which it came through the pipe: what
  // the program flushed before it ended shows as pieces of its own.
  std::vector<std::string> pieces;
};

// Runs `program` with `arguments` in `directory` and waits for it, with the
// "NAME=value" entries of `environment` added to the test's environment.
// Standard error passes through to the test's own.
program_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& directory,
                           const std::vector<std::string>& environment = {});

// A fresh empty directory, removed with its contents at destruction.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// `name` in a scratch directory kept for the life of the test process. ctest
// runs each test as a process of its own, several at once: each process keeps
// its files in a folder of its own.
std::string scratch_file(const std::string& name);

// While it lives, a write that would take a regular file past `bytes` fails
// as on a full disk, in this process and in the programs it runs; devices and
// pipes are not limited.
class file_size_limit {
 public:
  explicit file_size_limit(long bytes);
  ~file_size_limit();
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;

 private:
  long old_soft_limit_;
  bool was_unlimited_;
};

// Whole file contents, or "" when it cannot be read; file_exists tells apart.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
int write_file(const std::string& path, const std::string& contents);

#endif
