// The XC9572XL streams of the operations that hear the chip, and the reading
// of what they capture.
//
// Each stream opens with the instruction capture of IDCODE, whose bits 2 and
// 3 show the write- and read-protect the chip latched at power-up or at its
// last ISPEX, then the IDCODE itself. The ISP work follows under ISPEN and
// ends with ISPEX and BYPASS, as a write ends. The player sends one status at
// the end of a stream and takes no stream after it, so each operation is one
// stream; a protected chip refuses the ISP work itself, and the host reads
// the protect bits from the same capture.
#ifndef KODRIK_SVF_CHIP_STREAMS_H
#define KODRIK_SVF_CHIP_STREAMS_H

#include <cstdint>

#include "jedec/isp_words.h"
#include "svf/capture_stream.h"

namespace kodrik {

// What every stream captures first.
struct chip_identity {
  std::uint8_t instruction_capture;
  std::uint32_t idcode;
};

// The status pair an ISP status scan captures in bits 1-0.
enum class isp_status { refused = 0, done = 1, running = 2, failed = 3 };

void build_detect_stream(capture_stream* stream);
// Every word through the FVFY pipeline: each scan returns the word the scan
// before it asked for, so a trailing scan collects the last.
void build_read_stream(capture_stream* stream);
// FBULK with the chip's 200 ms erase, its status, then the blank check.
void build_erase_stream(capture_stream* stream);
// FBLANK alone.
void build_blank_check_stream(capture_stream* stream);

chip_identity identity_of(const unsigned char* captured);
bool write_protected(const chip_identity& identity);
bool read_protected(const chip_identity& identity);
// The family member the IDCODE names (version nibble ignored), or nullptr.
const char* device_name(std::uint32_t idcode);
bool is_xc9572xl(std::uint32_t idcode);

// From what a read stream captured: the words, or false when a read did not
// echo the address it was asked for or did not report its status as done.
bool words_of_read(const unsigned char* captured, isp_words* words);
// The erase's status and the blank check's, from an erase stream.
isp_status erase_status_of(const unsigned char* captured);
isp_status erased_blank_status_of(const unsigned char* captured);
// The blank check's status from a blank-check stream.
isp_status blank_status_of(const unsigned char* captured);

}  // namespace kodrik

#endif
