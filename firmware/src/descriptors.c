/*
 * The descriptor table. It lives in code memory, which on this controller is
 * the same RAM the USB core reads through the setup-data pointer, so the
 * device and configuration descriptors are sent straight from here.
 */
#include "descriptors.h"

#define USB_VERSION_1_0                0x0100
#define DEVICE_RELEASE                 0x0001
#define EP0_PACKET_SIZE                64
#define BULK_PACKET_SIZE               64
#define CLASS_VENDOR                   0xFF
#define ATTR_BUS_POWERED_REMOTE_WAKEUP 0xA0
#define MAX_POWER_500MA                0xFA
#define LANGUAGE_US_ENGLISH            0x0409

#define ENDPOINT(address, type, interval)                                                          \
    {                                                                                              \
        sizeof(struct endpoint_descriptor), USB_DESCRIPTOR_ENDPOINT, (address), (type),            \
            BULK_PACKET_SIZE, (interval)                                                           \
    }

#define TEXT(chars)                                                                                \
    {                                                                                              \
        sizeof(struct string_descriptor), USB_DESCRIPTOR_STRING, { chars }                         \
    }

__code const struct descriptor_table descriptors = {
    {sizeof(struct device_descriptor), USB_DESCRIPTOR_DEVICE, USB_VERSION_1_0, 0x00, 0x00, 0x00,
     EP0_PACKET_SIZE, BOARD_VENDOR_ID, BOARD_FIRMWARE_PRODUCT_ID, DEVICE_RELEASE, 1, 2, 0, 1},
    {{sizeof(struct configuration_descriptor), USB_DESCRIPTOR_CONFIGURATION,
      sizeof(struct configuration_set), 1, 1, 0, ATTR_BUS_POWERED_REMOTE_WAKEUP, MAX_POWER_500MA},
     {sizeof(struct interface_descriptor), USB_DESCRIPTOR_INTERFACE, 0, 0, BOARD_ENDPOINT_COUNT,
      CLASS_VENDOR, 0x00, 0x00, 0},
     {/* The host's driver numbers its pipes in this order: pipe 1 is
       * EP2 OUT (the byte-code stream), pipe 7 is EP1 IN (the status),
       * pipe 8 is EP2 IN (captured TDO). */
      ENDPOINT(0x01, USB_TRANSFER_BULK, 0), ENDPOINT(BOARD_STREAM_ENDPOINT, USB_TRANSFER_BULK, 0),
      ENDPOINT(0x03, USB_TRANSFER_BULK, 0), ENDPOINT(0x04, USB_TRANSFER_BULK, 0),
      ENDPOINT(0x05, USB_TRANSFER_BULK, 0), ENDPOINT(0x06, USB_TRANSFER_BULK, 0),
      ENDPOINT(0x07, USB_TRANSFER_BULK, 0),
      ENDPOINT(BOARD_STATUS_ENDPOINT, USB_TRANSFER_INTERRUPT, 1),
      ENDPOINT(BOARD_CAPTURE_ENDPOINT, USB_TRANSFER_BULK, 0), ENDPOINT(0x83, USB_TRANSFER_BULK, 0),
      ENDPOINT(0x84, USB_TRANSFER_BULK, 0), ENDPOINT(0x85, USB_TRANSFER_BULK, 0),
      ENDPOINT(0x86, USB_TRANSFER_BULK, 0), ENDPOINT(0x87, USB_TRANSFER_BULK, 0)}},
    {sizeof(struct language_descriptor), USB_DESCRIPTOR_STRING, LANGUAGE_US_ENGLISH},
    TEXT(BOARD_MANUFACTURER_CHARS),
    TEXT(BOARD_PRODUCT_CHARS),
    {0, 0}};
