/*
 * Builds the chip's fixed operation streams and decodes their captured bytes by position. Every
 * builder starts with begin_with_identity, which captures the IDCODE instruction byte and the
 * 32-bit IDCODE, so each operation's own captures start at byte 5. The ISP builders then run
 * enter_isp, their scans and leave_isp, which ends the stream. The decoders read fixed offsets
 * that match these builders, so changing what a builder captures means changing its decoder too.
 */
#include "svf/chip_streams.h"

#include "svf/standard_svf_compiler.h"

namespace kodrik {

namespace {

// Instructions of the XC9572XL (8-bit register).
constexpr std::uint8_t ispen = 0xe8;
constexpr std::uint8_t fblank = 0xe5;
constexpr std::uint8_t fbulk = 0xed;
constexpr std::uint8_t fvfy = 0xee;
constexpr std::uint8_t ispex = 0xf0;
constexpr std::uint8_t idcode = 0xfe;
constexpr std::uint8_t bypass = 0xff;

constexpr int idcode_bits = 32;
constexpr int ispenable_bits = 6;
constexpr int isaddress_bits = 18;
constexpr int isconfiguration_bits = 50;
// A 50-bit capture takes ceil(50/8) = 7 bytes and an 18-bit one takes 3.
constexpr int isconfiguration_bytes = 7;
constexpr int isaddress_bytes = 3;

// Control pairs in bits 1-0 of an ISP register: 11 starts the operation, 01
// only reads the status of the one before.
constexpr std::uint64_t control_start = 3;
constexpr std::uint64_t control_status = 1;
constexpr int address_shift_isaddress = 2;
// In the 50-bit configuration image the address sits from bit 34 up, the 32-bit word in bits 33-2
// and the control pair in bits 1-0; in the 18-bit image the address starts at bit 2.
constexpr int address_shift_isconfiguration = 34;

// Waits, as the chip's times in wait units: a read needs one TCK (1 us at
// the 1 MHz the fitter's flows assume) before the next scan, ISPEN and ISPEX
// settle in 100 us, the bulk erase runs 200 ms, a blank check 500 us.
const std::uint32_t read_wait = std::uint32_t(wait_units(1e3));
const std::uint32_t settle_wait = std::uint32_t(wait_units(100e3));
const std::uint32_t erase_wait = std::uint32_t(wait_units(200e6));
const std::uint32_t blank_check_wait = std::uint32_t(wait_units(500e3));

// Where the captures lie: the instruction capture, the IDCODE, then the
// operation's own.
constexpr int identity_bytes = 1 + idcode_bits / 8;
// 1 + 32/8 = 5: the instruction capture is byte 0 and the IDCODE is bytes 1-4.
constexpr int first_operation_capture = identity_bytes;

// Clears the top four bits before comparing, so any value there matches.
constexpr std::uint32_t idcode_mask = 0x0fffffff;
constexpr std::uint8_t write_protect_bit = 1u << 2;
constexpr std::uint8_t read_protect_bit = 1u << 3;

struct family_member {
  std::uint32_t idcode;
  const char* name;
};
constexpr family_member family[] = {
    {0x09602093, "XC9536XL"},
    {0x09604093, "XC9572XL"},
    {0x09608093, "XC95144XL"},
    {0x09616093, "XC95288XL"},
};

void begin_with_identity(capture_stream* stream) {
  begin_capture_stream(stream);
  add_instruction(stream, idcode, true);
  // Nothing is shifted in and no wait follows; only the captured bits matter.
  add_data_scan(stream, idcode_bits, 0, 0, true);
}

void enter_isp(capture_stream* stream) {
  add_instruction(stream, ispen, false);
  add_data_scan(stream, ispenable_bits, 0x05, settle_wait, false);
}

void leave_isp(capture_stream* stream) {
  add_instruction(stream, ispex, false);
  // The wait follows an instruction scan, so it goes out as XWAIT records.
  add_wait(stream, settle_wait);
  add_instruction(stream, bypass, false);
  end_capture_stream(stream);
}

void add_blank_check(capture_stream* stream) {
  add_instruction(stream, fblank, false);
  add_data_scan(stream, isaddress_bits, control_start, blank_check_wait, false);
  add_data_scan(stream, isaddress_bits, control_status, 0, true);
}

std::uint64_t captured_value(const unsigned char* captured, int offset, int bytes) {
  std::uint64_t value = 0;
  // Bytes come most significant first, so each one shifts the value up by eight; at most eight
  // bytes fit.
  for (int i = 0; i < bytes; ++i) value = (value << 8) | captured[offset + i];
  return value;
}

isp_status status_at(const unsigned char* captured, int offset) {
  // The last of the three bytes holds bits 7-0 of the 18-bit scan, so its low two bits are the
  // status pair.
  return isp_status(captured[offset + isaddress_bytes - 1] & 3);
}

}  // namespace

void build_detect_stream(capture_stream* stream) {
  begin_with_identity(stream);
  end_capture_stream(stream);
}

void build_read_stream(capture_stream* stream) {
  begin_with_identity(stream);
  enter_isp(stream);
  add_instruction(stream, fvfy, false);
  // Makes isp_word_count + 1 scans: the last asks again for the last word, only so that it clocks
  // out the word asked for before it.
  for (int index = 0; index <= isp_word_count; ++index) {
    const int asked = index < isp_word_count ? index : isp_word_count - 1;
    const std::uint64_t image =
        (std::uint64_t{isp_address(asked)} << address_shift_isconfiguration) | control_start;
    // Each capture passes through make_room, so XFLUSH records may fall between these scans.
    add_data_scan(stream, isconfiguration_bits, image, read_wait, true);
  }
  leave_isp(stream);
}

void build_erase_stream(capture_stream* stream) {
  begin_with_identity(stream);
  enter_isp(stream);
  add_instruction(stream, fbulk, false);
  constexpr std::uint64_t every_address = 0xffff;
  add_data_scan(stream, isaddress_bits, (every_address << address_shift_isaddress) | control_start,
                erase_wait, false);
  // This status capture lands at offset 5; the blank check's start scan captures nothing, and its
  // status lands at offset 8.
  add_data_scan(stream, isaddress_bits, (every_address << address_shift_isaddress) | control_status,
                0, true);
  add_blank_check(stream);
  leave_isp(stream);
}

void build_blank_check_stream(capture_stream* stream) {
  begin_with_identity(stream);
  enter_isp(stream);
  add_blank_check(stream);
  leave_isp(stream);
}

chip_identity identity_of(const unsigned char* captured) {
  // Byte 0 is the instruction capture; bytes 1-4 are the IDCODE, most significant first.
  return chip_identity{captured[0], std::uint32_t(captured_value(captured, 1, 4))};
}

bool write_protected(const chip_identity& identity) {
  return (identity.instruction_capture & write_protect_bit) != 0;
}

bool read_protected(const chip_identity& identity) {
  return (identity.instruction_capture & read_protect_bit) != 0;
}

const char* device_name(std::uint32_t code) {
  for (const family_member& member : family)
    if ((code & idcode_mask) == member.idcode) return member.name;
  return nullptr;
}

// Relies on the order of family: the XC9572XL must stay its second entry.
bool is_xc9572xl(std::uint32_t code) { return (code & idcode_mask) == family[1].idcode; }

bool words_of_read(const unsigned char* captured, isp_words* words) {
  for (int index = 0; index < isp_word_count; ++index) {
    // Scan index + 1 returns the word scan `index` asked for.
    const int offset = first_operation_capture + (index + 1) * isconfiguration_bytes;
    const std::uint64_t image = captured_value(captured, offset, isconfiguration_bytes);
    // A capture that is shifted or stale fails this echo check instead of yielding the wrong
    // words.
    if ((image >> address_shift_isconfiguration) != isp_address(index)) return false;
    // Once the status is done, the word is bits 33-2, kept by shifting out the control pair and
    // cutting to 32 bits.
    if (isp_status(image & 3) != isp_status::done) return false;
    (*words)[std::size_t(index)] = std::uint32_t(image >> 2);
  }
  return true;
}

isp_status erase_status_of(const unsigned char* captured) {
  return status_at(captured, first_operation_capture);
}

isp_status erased_blank_status_of(const unsigned char* captured) {
  // The erase status takes bytes 5-7, so the blank check's status follows at bytes 8-10.
  return status_at(captured, first_operation_capture + isaddress_bytes);
}

isp_status blank_status_of(const unsigned char* captured) {
  return status_at(captured, first_operation_capture);
}

}  // namespace kodrik
