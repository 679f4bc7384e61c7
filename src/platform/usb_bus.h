// A USB bus as the stand-in's driver model sees it: the devices attached and
// addressed, their attach and detach, control transfers on endpoint 0 and
// bulk/interrupt transfers on the others. One implementation serves each kind
// of board: the virtual board (sim/host/virtual_board_bus.h) and real boards
// through libusb (libusb_bus.h). Everything here is in USB terms; nothing
// knows about the EZ-USB driver's control codes.
#ifndef KODRIK_PLATFORM_USB_BUS_H
#define KODRIK_PLATFORM_USB_BUS_H

#include "protocol/usb_ch9.h"

#include <cstdint>

namespace kodrik {

enum class usb_status {
  ok,
  stall,      // the device stalled the request or the endpoint
  timeout,    // no answer within the time given
  no_device,  // the device is gone (detached) or was never there
  error,      // anything else: bad arguments, transfer error
};

// A device that is attached and addressed. The id is fresh on every attach,
// so a device that comes back after a detach is a new device.
struct usb_device_info {
  std::uint32_t id;
  std::uint16_t vendor;
  std::uint16_t product;
};

enum class usb_event_kind { attached, detached };

struct usb_event {
  usb_event_kind kind;
  std::uint32_t id;
};

class usb_bus {
 public:
  virtual ~usb_bus() = default;

  // Fills up to capacity entries with the attached devices in bus order and
  // returns how many there are (which may exceed capacity).
  virtual int list_devices(usb_device_info* devices, int capacity) = 0;

  // Takes the oldest attach or detach not yet taken; false when there is none.
  virtual bool next_event(usb_event& event) = 0;

  virtual usb_status open_device(std::uint32_t id) = 0;
  virtual void close_device(std::uint32_t id) = 0;

  // A control transfer on endpoint 0. data holds wLength bytes; for a
  // device-to-host request *actual receives the number of bytes stored.
  virtual usb_status control_transfer(std::uint32_t id, const usb_setup_packet& setup,
                                      std::uint8_t* data, std::uint32_t* actual,
                                      std::uint32_t timeout_ms) = 0;

  // A bulk or interrupt transfer on the endpoint with the given address (bit
  // 7 set: IN). OUT sends length bytes in packets of max_packet bytes; IN reads
  // until length bytes or a short packet. *actual receives the bytes moved.
  virtual usb_status data_transfer(std::uint32_t id, std::uint8_t endpoint, std::uint8_t* data,
                                   std::uint32_t length, std::uint16_t max_packet,
                                   std::uint32_t* actual, std::uint32_t timeout_ms) = 0;

  // Lets the given time pass on the bus (a virtual board runs for that long).
  virtual void wait_ms(std::uint32_t ms) = 0;
};

}  // namespace kodrik

#endif
