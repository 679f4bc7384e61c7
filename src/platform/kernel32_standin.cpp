// Our own CreateFileA, DeviceIoControl, CloseHandle and Sleep. Device paths
// \\.\ezusb-N open device N of the EZ-USB driver model on the chosen board's
// bus; handles are small numbers dressed as pointers.
#include "platform/board_backend.h"
#include "platform/ezusb_driver.h"
#include "platform/kernel32.h"
#include "platform/standin.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kodrik {

namespace {

constexpr std::uintptr_t handle_base = 0x4b00;
constexpr char device_path_prefix[] = "\\\\.\\ezusb-";

struct standin_state {
  bool chosen = false;
  std::unique_ptr<board_backend> backend;
  usb_bus* bus = nullptr;
  std::unique_ptr<ezusb_driver> driver;
};

standin_state& state() {
  static standin_state instance;
  return instance;
}

ezusb_driver* current_driver() {
  standin_state& s = state();
  if (!s.chosen) {
    s.chosen = true;
    s.backend = select_board_backend(std::getenv("KODRIK_BOARD"));
    s.bus = s.backend ? &s.backend->bus() : nullptr;
    if (s.bus != nullptr) s.driver = std::make_unique<ezusb_driver>(*s.bus);
  }
  return s.driver.get();
}

// Index of \\.\ezusb-N, or -1 for any other path.
int device_index_of(const char* path) {
  if (path == nullptr) return -1;
  const std::size_t prefix = sizeof device_path_prefix - 1;
  if (std::strncmp(path, device_path_prefix, prefix) != 0) return -1;
  const char* digits = path + prefix;
  if (*digits == '\0' || std::strlen(digits) > 6) return -1;
  int index = 0;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    index = index * 10 + (*c - '0');
  }
  return index;
}

int handle_number(HANDLE handle) {
  const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
  if (value < handle_base || value >= handle_base + ezusb_max_handles) return -1;
  return static_cast<int>(value - handle_base);
}

}  // namespace

void standin_use_bus(usb_bus* bus) {
  standin_state& s = state();
  s.driver.reset();
  s.backend.reset();
  s.bus = bus;
  s.chosen = bus != nullptr;
  if (bus != nullptr) s.driver = std::make_unique<ezusb_driver>(*bus);
}

const char* standin_finish_board() {
  standin_state& s = state();
  return s.backend ? s.backend->finish() : nullptr;
}

}  // namespace kodrik

// The four calls themselves keep the global names the real <windows.h>
// declares, so that src/usb/ calls them the same way on every platform.

HANDLE CreateFileA(LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  const int index = kodrik::device_index_of(path);
  kodrik::ezusb_driver* driver = kodrik::current_driver();
  if (index < 0 || driver == nullptr) return INVALID_HANDLE_VALUE;
  const int handle = driver->open(index);
  if (handle < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(kodrik::handle_base + static_cast<std::uintptr_t>(handle));
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                     DWORD out_size, LPDWORD returned, LPOVERLAPPED) {
  kodrik::ezusb_driver* driver = kodrik::current_driver();
  const int handle = kodrik::handle_number(device);
  if (driver == nullptr || handle < 0) return FALSE;
  return driver->control(handle, code, static_cast<const unsigned char*>(in), in_size,
                         static_cast<unsigned char*>(out), out_size, returned)
             ? TRUE
             : FALSE;
}

BOOL CloseHandle(HANDLE object) {
  kodrik::ezusb_driver* driver = kodrik::current_driver();
  const int handle = kodrik::handle_number(object);
  if (driver == nullptr || handle < 0) return FALSE;
  return driver->close(handle) ? TRUE : FALSE;
}

// On a virtual board the time passes on the board, not on the wall clock.
void Sleep(DWORD milliseconds) {
  kodrik::ezusb_driver* driver = kodrik::current_driver();
  if (driver != nullptr) {
    driver->wait(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
