// Writes a chip's words as a JEDEC file in the fitter's layout for the
// XC9572XL-10-VQ44: the notes the fitter writes for that part, one L line per
// word (32 fuses on a wide line, 24 on a narrow one), the fuse checksum and
// the transmission checksum, with '\n' line ends. The package and speed grade
// cannot be read from the chip; the VQ44 is the one the board carries.
#ifndef KODRIK_JEDEC_JEDEC_WRITER_H
#define KODRIK_JEDEC_JEDEC_WRITER_H

#include "jedec/isp_words.h"
#include "stage_result.h"

namespace kodrik {

// Writes under the output checks of file_safety.h. Fails with their messages
// or "Can't write <path> file.\n".
stage_result write_jedec_file(const char* path, const isp_words& words);

}  // namespace kodrik

#endif
