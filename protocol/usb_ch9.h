/*
 * What of USB's standard device framework (its chapter 9) the board, its
 * controller model and the host's driver model share:
 * the SETUP packet, the standard requests, descriptor types and feature
 * selectors. Plain C so that the SDCC firmware and the C++ host use the
 * same values.
 */
#ifndef KODRIK_PROTOCOL_USB_CH9_H
#define KODRIK_PROTOCOL_USB_CH9_H

#include <stdint.h>

/* The eight bytes of a SETUP packet in wire order. Every field is a byte, so
 * the struct is the packet on any compiler and in any byte order; the 16-bit
 * fields are little-endian pairs. */
struct usb_setup_packet {
    uint8_t request_type; /* bmRequestType */
    uint8_t request;      /* bRequest */
    uint8_t value_low;    /* wValue */
    uint8_t value_high;
    uint8_t index_low; /* wIndex */
    uint8_t index_high;
    uint8_t length_low; /* wLength: bytes in the data stage */
    uint8_t length_high;
};
#define USB_SETUP_PACKET_BYTES 8

/* Endpoint address (bEndpointAddress, wIndex of endpoint requests) */
#define USB_ENDPOINT_NUMBER(address) ((address)&0x0F)

/* bmRequestType; USB_DIR_IN also marks an IN endpoint's address */
#define USB_DIR_IN              0x80 /* device to host */
#define USB_TYPE_MASK           0x60
#define USB_TYPE_STANDARD       0x00
#define USB_TYPE_VENDOR         0x40
#define USB_RECIPIENT_MASK      0x1F
#define USB_RECIPIENT_DEVICE    0
#define USB_RECIPIENT_INTERFACE 1
#define USB_RECIPIENT_ENDPOINT  2

/* Standard requests (bRequest) */
#define USB_REQUEST_GET_STATUS        0
#define USB_REQUEST_CLEAR_FEATURE     1
#define USB_REQUEST_SET_FEATURE       3
#define USB_REQUEST_SET_ADDRESS       5
#define USB_REQUEST_GET_DESCRIPTOR    6
#define USB_REQUEST_GET_CONFIGURATION 8
#define USB_REQUEST_SET_CONFIGURATION 9
#define USB_REQUEST_GET_INTERFACE     10
#define USB_REQUEST_SET_INTERFACE     11

/* Descriptor types (high byte of wValue in GET_DESCRIPTOR, bDescriptorType) */
#define USB_DESCRIPTOR_DEVICE        1
#define USB_DESCRIPTOR_CONFIGURATION 2
#define USB_DESCRIPTOR_STRING        3
#define USB_DESCRIPTOR_INTERFACE     4
#define USB_DESCRIPTOR_ENDPOINT      5

/* Feature selectors (wValue of SET_FEATURE / CLEAR_FEATURE) */
#define USB_FEATURE_ENDPOINT_HALT 0
#define USB_FEATURE_REMOTE_WAKEUP 1

/* Endpoint descriptor bmAttributes: transfer type */
#define USB_TRANSFER_BULK      2
#define USB_TRANSFER_INTERRUPT 3

#ifdef __cplusplus
/* The 16-bit fields as numbers, and a packet made from them. Left out of the
 * firmware build, where SDCC would emit code for every inline function. */
constexpr uint16_t usb_word(uint8_t low, uint8_t high)
{
    return static_cast<uint16_t>(low | high << 8);
}
constexpr uint16_t usb_setup_value(const usb_setup_packet &s)
{
    return usb_word(s.value_low, s.value_high);
}
constexpr uint16_t usb_setup_index(const usb_setup_packet &s)
{
    return usb_word(s.index_low, s.index_high);
}
constexpr uint16_t usb_setup_length(const usb_setup_packet &s)
{
    return usb_word(s.length_low, s.length_high);
}
constexpr bool usb_setup_is_in(const usb_setup_packet &s)
{
    return (s.request_type & USB_DIR_IN) != 0;
}
constexpr usb_setup_packet usb_setup(uint8_t request_type, uint8_t request, uint16_t value = 0,
                                     uint16_t index = 0, uint16_t length = 0)
{
    return {request_type,
            request,
            static_cast<uint8_t>(value & 0xFF),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(index & 0xFF),
            static_cast<uint8_t>(index >> 8),
            static_cast<uint8_t>(length & 0xFF),
            static_cast<uint8_t>(length >> 8)};
}
inline void usb_setup_set_length(usb_setup_packet &s, uint16_t length)
{
    s.length_low = static_cast<uint8_t>(length & 0xFF);
    s.length_high = static_cast<uint8_t>(length >> 8);
}
#endif

#endif /* KODRIK_PROTOCOL_USB_CH9_H */
