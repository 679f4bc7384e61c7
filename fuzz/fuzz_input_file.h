// The stages read and write files by name, so each fuzz input is written to
// a file of this process's own before the stage runs on it.
#ifndef KODRIK_FUZZ_FUZZ_INPUT_FILE_H
#define KODRIK_FUZZ_FUZZ_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// Overwrites the process's input file with `data` and returns its path; the
// file is made on first use and removed when the process ends.
const std::string& write_fuzz_input(const uint8_t* data, size_t size);

#endif
