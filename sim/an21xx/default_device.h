// The device the AN21xx core presents by itself while RENUM=0: Anchor's
// BOARD_VENDOR_ID:BOARD_BARE_PRODUCT_ID with one configuration of three
// alternate settings.
#ifndef KODRIK_SIM_AN21XX_DEFAULT_DEVICE_H
#define KODRIK_SIM_AN21XX_DEFAULT_DEVICE_H

#include <cstdint>
#include <vector>

#include "an21xx.h"

namespace an21xx {

struct DefaultDeviceState {
  uint8_t configuration = 0;
  uint8_t alt_setting = 0;
};

const std::vector<uint8_t>& default_device_descriptor();
const std::vector<uint8_t>& default_configuration_descriptor();

// Answers a standard request as the core does before RENUM: fills `reply`
// with the data stage (before cutting to wLength) and returns true, or false
// for a request the core stalls (strings, other descriptors, vendor, class).
bool answer_default_request(const usb_setup_packet& s, DefaultDeviceState& state,
                            std::vector<uint8_t>& reply);

}  // namespace an21xx

#endif
