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
// After a load the new firmware drops off the bus at once and stays off for
// BOARD_DISCONNECT_PAUSE_MS, while the old instance answers with the same
// identity until it has gone. The first look comes just after the pause, when
// the old instance has long gone and the new one is attaching; then the board
// is looked for this often until it has enumerated.
constexpr DWORD detach_wait_ms = BOARD_DISCONNECT_PAUSE_MS + 20;
constexpr DWORD reopen_poll_ms = 100;
// The attempts to reopen stop once they have waited this long in total.
constexpr DWORD reopen_give_up_ms = 30000;

// Returns 0 with the device open in *handle, or -1 (the failing operation
// has printed its message where it prints one).
int ensure_firmware(int index, HANDLE* handle, const unsigned char* image, const char* string1,
                    const char* string2);

}  // namespace kodrik

#endif
