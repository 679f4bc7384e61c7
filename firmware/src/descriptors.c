/*
 * The descriptor table. It lives in code memory, which on this controller is
 * the same RAM the USB core reads through the setup-data pointer, so the
 * device and configuration descriptors are sent straight from here.
 */
#include "descriptors.h"

#define USB_VERSION_1_0     0x0100
#define VENDOR_ID           0x0547
#define PRODUCT_ID          0x1002
#define DEVICE_RELEASE      0x0001
#define EP0_PACKET_SIZE     64
#define BULK_PACKET_SIZE    64
#define CLASS_VENDOR        0xFF
#define ATTR_BUS_POWERED_REMOTE_WAKEUP 0xA0
#define MAX_POWER_500MA     0xFA
#define LANGUAGE_US_ENGLISH 0x0409

#define TRANSFER_BULK       2
#define TRANSFER_INTERRUPT  3

#define ENDPOINT(address, type, interval) \
    { sizeof(struct endpoint_descriptor), DESCRIPTOR_ENDPOINT, (address), (type), BULK_PACKET_SIZE, (interval) }

#define TEXT(a, b, c, d) \
    { sizeof(struct string_descriptor), DESCRIPTOR_STRING, { (a), (b), (c), (d) } }

__code const struct descriptor_table descriptors = {
    {
        sizeof(struct device_descriptor), DESCRIPTOR_DEVICE, USB_VERSION_1_0,
        0x00, 0x00, 0x00, EP0_PACKET_SIZE,
        VENDOR_ID, PRODUCT_ID, DEVICE_RELEASE,
        1, 2, 0, 1
    },
    {
        {
            sizeof(struct configuration_descriptor), DESCRIPTOR_CONFIGURATION,
            sizeof(struct configuration_set), 1, 1, 0,
            ATTR_BUS_POWERED_REMOTE_WAKEUP, MAX_POWER_500MA
        },
        {
            sizeof(struct interface_descriptor), DESCRIPTOR_INTERFACE,
            0, 0, ENDPOINT_COUNT, CLASS_VENDOR, 0x00, 0x00, 0
        },
        {
            /* The host's driver numbers its pipes in this order: pipe 1 is
             * EP2 OUT (the byte-code stream), pipe 7 is EP1 IN (the status). */
            ENDPOINT(0x01, TRANSFER_BULK, 0),
            ENDPOINT(0x02, TRANSFER_BULK, 0),
            ENDPOINT(0x03, TRANSFER_BULK, 0),
            ENDPOINT(0x04, TRANSFER_BULK, 0),
            ENDPOINT(0x05, TRANSFER_BULK, 0),
            ENDPOINT(0x06, TRANSFER_BULK, 0),
            ENDPOINT(0x07, TRANSFER_BULK, 0),
            ENDPOINT(0x81, TRANSFER_INTERRUPT, 1),
            ENDPOINT(0x82, TRANSFER_BULK, 0),
            ENDPOINT(0x83, TRANSFER_BULK, 0),
            ENDPOINT(0x84, TRANSFER_BULK, 0),
            ENDPOINT(0x85, TRANSFER_BULK, 0),
            ENDPOINT(0x86, TRANSFER_BULK, 0),
            ENDPOINT(0x87, TRANSFER_BULK, 0)
        }
    },
    { sizeof(struct language_descriptor), DESCRIPTOR_STRING, LANGUAGE_US_ENGLISH },
    TEXT('W', 'R', 'F', 'W'),
    TEXT('V', '1', '0', '0'),
    { 0, 0 }
};
