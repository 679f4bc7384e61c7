/*
 * The USB descriptors this firmware reports, laid out as C structs so that
 * every length is a sizeof and no byte is counted by hand. The whole set is
 * one table in code memory, in the order the host may walk it: device,
 * configuration set, string descriptors 0-2, then two zero bytes.
 *
 * 16-bit fields are little-endian, as USB wants and as SDCC stores them.
 */
#ifndef FIRMWARE_DESCRIPTORS_H
#define FIRMWARE_DESCRIPTORS_H

#include "protocol/board_usb.h"
#include "protocol/usb_ch9.h"

struct device_descriptor {
    unsigned char bLength;
    unsigned char bDescriptorType;
    unsigned int bcdUSB;
    unsigned char bDeviceClass;
    unsigned char bDeviceSubClass;
    unsigned char bDeviceProtocol;
    unsigned char bMaxPacketSize0;
    unsigned int idVendor;
    unsigned int idProduct;
    unsigned int bcdDevice;
    unsigned char iManufacturer;
    unsigned char iProduct;
    unsigned char iSerialNumber;
    unsigned char bNumConfigurations;
};

struct configuration_descriptor {
    unsigned char bLength;
    unsigned char bDescriptorType;
    unsigned int wTotalLength;
    unsigned char bNumInterfaces;
    unsigned char bConfigurationValue;
    unsigned char iConfiguration;
    unsigned char bmAttributes;
    unsigned char bMaxPower;
};

struct interface_descriptor {
    unsigned char bLength;
    unsigned char bDescriptorType;
    unsigned char bInterfaceNumber;
    unsigned char bAlternateSetting;
    unsigned char bNumEndpoints;
    unsigned char bInterfaceClass;
    unsigned char bInterfaceSubClass;
    unsigned char bInterfaceProtocol;
    unsigned char iInterface;
};

struct endpoint_descriptor {
    unsigned char bLength;
    unsigned char bDescriptorType;
    unsigned char bEndpointAddress;
    unsigned char bmAttributes;
    unsigned int wMaxPacketSize;
    unsigned char bInterval;
};

/* What GET_DESCRIPTOR(configuration) returns: wTotalLength bytes. */
struct configuration_set {
    struct configuration_descriptor configuration;
    struct interface_descriptor interface;
    struct endpoint_descriptor endpoints[BOARD_ENDPOINT_COUNT]; /* OUT 1-7, then IN 1-7 */
};

struct language_descriptor {
    unsigned char bLength;
    unsigned char bDescriptorType;
    unsigned int wLANGID;
};

/* Both text strings are four UTF-16LE characters. */
struct string_descriptor {
    unsigned char bLength;
    unsigned char bDescriptorType;
    unsigned int text[BOARD_TEXT_CHARS];
};

struct descriptor_table {
    struct device_descriptor device;
    struct configuration_set configuration;
    struct language_descriptor languages;  /* string 0 */
    struct string_descriptor manufacturer; /* string 1 */
    struct string_descriptor product;      /* string 2 */
    unsigned char terminator[2];           /* ends the string walk */
};

extern __code const struct descriptor_table descriptors;

#endif
