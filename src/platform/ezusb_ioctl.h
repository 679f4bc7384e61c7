// The interface of the EZ-USB general-purpose device driver as the host uses
// it: the device path, the five control codes and the layouts of their input
// records. The driver operations in src/usb/ build these records and the
// stand-in's driver model decodes them; this header is their one definition.
// Records are byte layouts (multi-byte fields little-endian), never structs,
// so that no padding or host byte order can creep in.
#ifndef KODRIK_PLATFORM_EZUSB_IOCTL_H
#define KODRIK_PLATFORM_EZUSB_IOCTL_H

#include "platform/kernel32.h"

#include <cstddef>
#include <cstdint>

// sprintf format of the device path: \\.\ezusb-<index>
#define EZUSB_DEVICE_PATH_FORMAT "\\\\.\\ezusb-%d"

namespace kodrik {

constexpr DWORD ezusb_ioctl_vendor_request =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x805, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD ezusb_ioctl_download =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x807, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD ezusb_ioctl_get_string =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x811, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD ezusb_ioctl_bulk_write =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x814, METHOD_IN_DIRECT, FILE_ANY_ACCESS);
constexpr DWORD ezusb_ioctl_bulk_read =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x813, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);

static_assert(ezusb_ioctl_vendor_request == 0x222014, "vendor request code");
static_assert(ezusb_ioctl_download == 0x22201C, "download code");
static_assert(ezusb_ioctl_get_string == 0x222044, "string code");
static_assert(ezusb_ioctl_bulk_write == 0x222051, "bulk write code");
static_assert(ezusb_ioctl_bulk_read == 0x22204E, "bulk read code");

// Vendor-request record (10 bytes).
constexpr std::size_t vendor_record_size = 10;
constexpr std::size_t vendor_record_request = 0;    // 1 byte: bRequest
constexpr std::size_t vendor_record_value = 2;      // 2 bytes: wValue
constexpr std::size_t vendor_record_index = 4;      // 2 bytes: wIndex
constexpr std::size_t vendor_record_length = 6;     // 2 bytes: data-stage length
constexpr std::size_t vendor_record_direction = 8;  // 1 byte: 0 host to device, 1 device to host
constexpr std::size_t vendor_record_data = 9;       // 1 byte: the data stage

// String request (4 bytes) and the reply buffer it is answered in.
constexpr std::size_t string_request_size = 4;
constexpr std::size_t string_request_index = 0;     // 1 byte: descriptor index
constexpr std::size_t string_request_language = 2;  // 2 bytes: language identifier
constexpr std::size_t string_reply_size = 130;      // length, type, 64 UTF-16 code units

// Pipe record (4 bytes): the pipe number, 32-bit little-endian.
constexpr std::size_t pipe_record_size = 4;

// The controller's CPU control register, which the core's own RAM-write
// request (BOARD_REQUEST_RAM_WRITE) reaches. Its address comes from the
// controller's register table, which the firmware and the model share.
#define AN21XX_XREG(name, addr, access, reset) \
  constexpr std::uint16_t an21xx_register_##name = addr;
#include "protocol/an21xx_regs.def"
#undef AN21XX_XREG
constexpr std::uint16_t an21xx_cpucs_address = an21xx_register_CPUCS;

inline void put_le16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}

inline void put_le32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

inline std::uint16_t get_le16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t get_le32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace kodrik

#endif
