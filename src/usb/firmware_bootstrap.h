// The firmware bootstrap: makes sure the board's controller runs the
// system's own firmware, loading it into the controller's RAM when the
// running firmware does not answer with the expected string descriptors.
#ifndef KODRIK_USB_FIRMWARE_BOOTSTRAP_H
#define KODRIK_USB_FIRMWARE_BOOTSTRAP_H

#include "platform/kernel32.h"
#include "protocol/board_usb.h"

namespace kodrik {

// Bytes of the image that are downloaded.
constexpr unsigned firmware_image_bytes = BOARD_IMAGE_BYTES;
// Wait before each attempt to reopen the device after a load.
constexpr DWORD reopen_wait_ms = 2000;
// The attempts to reopen stop once they have waited this long in total.
constexpr DWORD reopen_give_up_ms = 30000;

// Returns 0 with the device open in *handle, or -1 (the failing operation
// has printed its message where it prints one).
int ensure_firmware(int index, HANDLE* handle, const unsigned char* image, const char* string1,
                    const char* string2);

}  // namespace kodrik

#endif
