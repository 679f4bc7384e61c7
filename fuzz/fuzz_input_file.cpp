#include "fuzz_input_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// A name unique to the process, so that fuzzers running side by side (or
// libFuzzer's -jobs) never share a file.
struct input_file {
  std::string path;
  input_file() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kodrik-fuzz-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    path = pattern;
  }
  ~input_file() { std::remove(path.c_str()); }
};

}  // namespace

const std::string& write_fuzz_input(const uint8_t* data, size_t size) {
  static input_file file;
  FILE* out = std::fopen(file.path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
  return file.path;
}
