// The driver operations: the only code that talks to the board. Each one is
// a CreateFileA, DeviceIoControl or CloseHandle call with the EZ-USB
// driver's control codes, and turns the driver's answer into 0 (or a byte
// count) for success and -1 for failure. Only the operations that change the
// controller's state print a message when they fail.
#ifndef KODRIK_USB_DRIVER_OPS_H
#define KODRIK_USB_DRIVER_OPS_H

#include "platform/kernel32.h"

#include <cstdint>

namespace kodrik {

// The one handle of the open board.
extern HANDLE device_handle;

int open_device(int index, HANDLE* handle);
int close_device(HANDLE* handle);
int cpu_halt(HANDLE* handle);
int cpu_run(HANDLE* handle);
int download_image(HANDLE* handle, const unsigned char* image, std::uint32_t length);
// Stores the low bytes of the descriptor's UTF-16 code units and a zero in
// text, which must hold 65 bytes (the reply carries at most 64 code units).
int read_string_descriptor(HANDLE* handle, int index, char* text);
int bulk_write(HANDLE* handle, std::uint32_t pipe, unsigned char* data, int length);
int bulk_read(HANDLE* handle, std::uint32_t pipe, unsigned char* data, int length);

}  // namespace kodrik

#endif
