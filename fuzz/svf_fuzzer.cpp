// The SVF compiler on arbitrary input: every line either becomes records or
// is refused with its number; the stream never passes the end of its buffer.
#include <cstddef>
#include <cstdint>

#include "fuzz_input_file.h"
#include "svf/svf_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& svf = write_fuzz_input(data, size);
  kodrik::svf_to_bytecode(svf.c_str(), "/dev/null");
  return 0;
}
