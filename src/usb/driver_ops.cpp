#include "usb/driver_ops.h"

#include "platform/ezusb_ioctl.h"
#include "protocol/board_usb.h"

#include <array>
#include <cstdio>

namespace kodrik {

HANDLE device_handle;

namespace {

// Bulk data moves in pieces of at most this many bytes per driver call.
constexpr int bulk_piece_bytes = 0x8000;
// Language identifier sent with every string request; the system's firmware
// answers without looking at it.
constexpr std::uint16_t string_language = 0x001B;
constexpr unsigned char cpucs_hold_in_reset = 1;
constexpr unsigned char cpucs_run = 0;

int write_cpucs(HANDLE* handle, unsigned char value) {
  std::array<unsigned char, vendor_record_size> record{};
  record[vendor_record_request] = BOARD_REQUEST_RAM_WRITE;
  put_le16(&record[vendor_record_value], an21xx_cpucs_address);
  put_le16(&record[vendor_record_index], 0);
  put_le16(&record[vendor_record_length], 1);
  record[vendor_record_direction] = 0;
  record[vendor_record_data] = value;
  DWORD returned = 0;
  const BOOL ok =
      DeviceIoControl(*handle, ezusb_ioctl_vendor_request, record.data(),
                      static_cast<DWORD>(record.size()), nullptr, 0, &returned, nullptr);
  return ok ? 0 : -1;
}

// The loop that bulk_write and bulk_read share: pieces of at most 32768 bytes,
// the offset always advancing by the piece asked for. Returns the sum of the
// byte counts the driver reported, or -1 at the first failed piece.
long bulk_transfer(HANDLE* handle, DWORD code, std::uint32_t pipe, unsigned char* data,
                   int length) {
  std::array<unsigned char, pipe_record_size> record{};
  put_le32(record.data(), pipe);
  long moved = 0;
  for (int offset = 0; offset < length;) {
    const int piece = length - offset < bulk_piece_bytes ? length - offset : bulk_piece_bytes;
    DWORD returned = 0;
    if (!DeviceIoControl(*handle, code, record.data(), static_cast<DWORD>(record.size()),
                         data + offset, static_cast<DWORD>(piece), &returned, nullptr))
      return -1;
    // A count beyond the piece would be a driver fault; it never adds more.
    moved += static_cast<long>(returned < static_cast<DWORD>(piece) ? returned : piece);
    offset += piece;
  }
  return moved;
}

}  // namespace

int open_device(int index, HANDLE* handle) {
  char path[256];
  std::snprintf(path, sizeof path, EZUSB_DEVICE_PATH_FORMAT, index);
  *handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  return *handle == INVALID_HANDLE_VALUE ? -1 : 0;
}

int close_device(HANDLE* handle) {
  CloseHandle(*handle);
  return 0;
}

int cpu_halt(HANDLE* handle) {
  if (write_cpucs(handle, cpucs_hold_in_reset) == 0) return 0;
  std::printf("i8051 halt err.\n");
  return -1;
}

int cpu_run(HANDLE* handle) {
  if (write_cpucs(handle, cpucs_run) == 0) return 0;
  std::printf("i8051 run err.\n");
  return -1;
}

int download_image(HANDLE* handle, const unsigned char* image, std::uint32_t length) {
  DWORD returned = 0;
  // The driver only reads the image; the call's input argument is not const.
  void* in = const_cast<unsigned char*>(image);
  if (DeviceIoControl(*handle, ezusb_ioctl_download, in, length, nullptr, 0, &returned, nullptr))
    return 0;
  std::printf("usb dwnload err.\n");
  return -1;
}

// The text is taken only from the bytes that the 130-byte reply holds: a length
// byte that claims more gives at most 64 characters. The reply starts zeroed,
// so a device that sends fewer bytes than its length byte claims yields zeros.
int read_string_descriptor(HANDLE* handle, int index, char* text) {
  std::array<unsigned char, string_request_size> request{};
  request[string_request_index] = static_cast<unsigned char>(index & 0xFF);
  put_le16(&request[string_request_language], string_language);
  std::array<unsigned char, string_reply_size> reply{};
  DWORD returned = 0;
  if (!DeviceIoControl(*handle, ezusb_ioctl_get_string, request.data(),
                       static_cast<DWORD>(request.size()), reply.data(),
                       static_cast<DWORD>(reply.size()), &returned, nullptr))
    return -1;
  constexpr int most_units = static_cast<int>((string_reply_size - 2) / 2);
  int count = reply[0] / 2 - 1;
  if (count > most_units) count = most_units;
  int stored = 0;
  for (; stored < count; ++stored) text[stored] = static_cast<char>(reply[2 + 2 * stored]);
  text[stored] = '\0';
  return 0;
}

int bulk_write(HANDLE* handle, std::uint32_t pipe, unsigned char* data, int length) {
  return bulk_transfer(handle, ezusb_ioctl_bulk_write, pipe, data, length) < 0 ? -1 : 0;
}

int bulk_read(HANDLE* handle, std::uint32_t pipe, unsigned char* data, int length) {
  const long moved = bulk_transfer(handle, ezusb_ioctl_bulk_read, pipe, data, length);
  return moved < 0 ? -1 : static_cast<int>(moved);
}

}  // namespace kodrik
