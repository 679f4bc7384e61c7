// The EZ-USB general-purpose driver as the stand-in models it, one piece for
// every bus: it binds to the attached EZ-USB devices (BOARD_VENDOR_ID) in bus
// order, so device N is the path \\.\ezusb-N; when a device is opened for the
// first time after it attached it reads the configuration descriptor, selects
// that configuration and numbers the endpoints of interface 0 from 0 in
// descriptor order (the pipes); and it turns each of the five control codes
// into USB operations on the bus. A device that detaches fails every
// operation on the handles that were open on it; one that comes back is a new
// device that has to be opened again.
#ifndef KODRIK_PLATFORM_EZUSB_DRIVER_H
#define KODRIK_PLATFORM_EZUSB_DRIVER_H

#include "platform/kernel32.h"
#include "platform/usb_bus.h"
#include "protocol/board_usb.h"

#include <array>
#include <cstdint>

namespace kodrik {

// The vendor whose devices the driver serves (the controller's maker).
constexpr std::uint16_t ezusb_vendor_id = BOARD_VENDOR_ID;
// 0xA0 writes go out in pieces of this many bytes at consecutive addresses.
constexpr std::uint32_t ezusb_download_chunk = 1024;
// Time-outs of the bus operations, in bus time (board time on a virtual
// board). A data transfer waits this long for the device to take or give its
// data: longer than a whole run of the system's stream takes (about 40 s), so
// a status packet that has not come by then never will.
constexpr std::uint32_t ezusb_control_timeout_ms = 5000;
constexpr std::uint32_t ezusb_data_timeout_ms = 120000;

constexpr int ezusb_max_pipes = 32;
constexpr int ezusb_max_devices = 8;
constexpr int ezusb_max_handles = 16;

struct ezusb_pipe {
  std::uint8_t endpoint;  // bEndpointAddress
  std::uint8_t type;      // bmAttributes & 3: 2 bulk, 3 interrupt
  std::uint16_t max_packet;
};

// Numbers the endpoints of interface 0, alternate setting 0, of a
// configuration descriptor set from 0 in the order they stand; returns how
// many there are (at most capacity are stored), or -1 for a malformed set.
int ezusb_parse_pipes(const std::uint8_t* descriptors, std::uint32_t length, ezusb_pipe* pipes,
                      int capacity);

class ezusb_driver {
 public:
  explicit ezusb_driver(usb_bus& bus) : bus_(bus) {}

  // Opens device number index; returns a handle number >= 0, or -1.
  int open(int index);
  // false when the handle is not open
  bool close(int handle);
  // One DeviceIoControl call; false on failure.
  bool control(int handle, DWORD code, const unsigned char* in, DWORD in_size, unsigned char* out,
               DWORD out_size, DWORD* returned);
  void wait(std::uint32_t ms) { bus_.wait_ms(ms); }

  // The pipe list of the device behind an open handle (for tests and tools).
  int pipe_count(int handle) const;
  const ezusb_pipe* pipe_at(int handle, int pipe) const;

 private:
  struct started_device {
    bool used = false;
    std::uint32_t id = 0;
    int pipe_count = 0;
    std::array<ezusb_pipe, ezusb_max_pipes> pipes{};
  };
  struct open_handle {
    bool used = false;
    std::uint32_t device_id = 0;
    bool gone = false;  // the device detached since the open
    std::array<bool, ezusb_max_pipes> pipe_failed{};
  };

  void take_events();
  const started_device* find_started(std::uint32_t id) const;
  // Reads the configuration of a device not started yet; false when that fails.
  bool start_device(std::uint32_t id);
  bool read_configuration(std::uint32_t id, started_device& device);
  bool is_open(int handle) const;
  open_handle* handle_at(int handle);
  // The started device behind an open handle, or nullptr.
  const started_device* device_of(int handle) const;

  bool vendor_request(open_handle& h, const unsigned char* in, DWORD in_size);
  bool download(open_handle& h, const unsigned char* in, DWORD in_size);
  bool get_string(open_handle& h, const unsigned char* in, DWORD in_size, unsigned char* out,
                  DWORD out_size, DWORD* returned);
  bool pipe_transfer(open_handle& h, bool to_device, const unsigned char* in, DWORD in_size,
                     unsigned char* out, DWORD out_size, DWORD* returned);

  usb_bus& bus_;
  std::array<started_device, ezusb_max_devices> devices_{};
  std::array<open_handle, ezusb_max_handles> handles_{};
};

}  // namespace kodrik

#endif
