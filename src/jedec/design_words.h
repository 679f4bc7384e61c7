// A design's fuse map as the ISP words the translator programs, for
// comparing with what the chip reads back.
#ifndef KODRIK_JEDEC_DESIGN_WORDS_H
#define KODRIK_JEDEC_DESIGN_WORDS_H

#include "jedec/isp_words.h"
#include "stage_result.h"

namespace kodrik {

// Reads the JEDEC file at `path` with the translator's reader, so that a file
// the write would refuse is refused here with the same messages.
stage_result read_design_words(const char* path, isp_words* words);

}  // namespace kodrik

#endif
