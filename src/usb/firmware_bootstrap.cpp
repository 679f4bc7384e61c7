#include "usb/firmware_bootstrap.h"

#include "usb/driver_ops.h"

#include <cstring>

namespace kodrik {

namespace {

// After a load the firmware drops off the bus and comes back under its own
// identity; the driver offers the path again once it is back. Nothing is
// opened before the old instance has surely gone. A board that never comes
// back makes this give up instead of waiting for ever.
int reopen_after_load(int index, HANDLE* handle) {
  Sleep(detach_wait_ms);
  for (DWORD waited = detach_wait_ms;; waited += reopen_poll_ms) {
    if (open_device(index, handle) == 0) return 0;
    if (waited >= reopen_give_up_ms) return -1;
    Sleep(reopen_poll_ms);
  }
}

}  // namespace

int ensure_firmware(int index, HANDLE* handle, const unsigned char* image, const char* string1,
                    const char* string2) {
  char text1[128];
  char text2[128];
  if (open_device(index, handle) != 0) return -1;
  if (read_string_descriptor(handle, 1, text1) != 0) return -1;
  if (read_string_descriptor(handle, 2, text2) != 0) return -1;
  if (std::strcmp(text1, string1) == 0 && std::strcmp(text2, string2) == 0) return 0;
  if (cpu_halt(handle) != 0) return -1;
  if (download_image(handle, image, firmware_image_bytes) != 0) return -1;
  if (cpu_run(handle) != 0) return -1;
  close_device(handle);
  return reopen_after_load(index, handle);
}

}  // namespace kodrik
