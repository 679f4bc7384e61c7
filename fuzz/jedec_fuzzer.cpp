// The JEDEC reader and the SVF writer on arbitrary input: jed_to_svf reads
// the file twice (header search, fuse lines in both passes) and either
// writes a whole program or returns its failure; it must never read or
// write outside its buffers, whatever the lines hold.
#include <cstddef>
#include <cstdint>

#include "fuzz_input_file.h"
#include "jedec/svf_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& jedec = write_fuzz_input(data, size);
  // The program itself is of no interest here, only the reading.
  kodrik::jed_to_svf(jedec.c_str(), "/dev/null");
  return 0;
}
