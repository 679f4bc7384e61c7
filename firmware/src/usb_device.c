/*
 * Standard requests on endpoint 0, re-enumeration and suspend. Everything
 * here runs in the main loop; the interrupt handlers (interrupts.c) only set
 * the flags declared below.
 */
#include <stddef.h>

#include "an21xx.h"
#include "delay.h"
#include "descriptors.h"
#include "usb_device.h"

__bit setup_flag;
__bit sleep_flag;
__bit remote_wakeup_flag;
__bit self_powered_flag;

static unsigned char configuration_value;
static unsigned char alternate_setting;

/* The number of polls for the host's first SETUP after reconnecting (the
 * disconnect pause itself is BOARD_DISCONNECT_PAUSE_MS, which the host times
 * its first look by). */
#define FIRST_SETUP_POLLS   299584UL
#define RESUME_SIGNAL_MS    20

/* The fields of the SETUP packet the core leaves in SETUPDAT. */
#define SETUP_FIELD(name) SETUPDAT[offsetof(struct usb_setup_packet, name)]
#define SETUP_TYPE        SETUP_FIELD(request_type)
#define SETUP_REQUEST     SETUP_FIELD(request)
#define SETUP_VALUE_L     SETUP_FIELD(value_low)
#define SETUP_VALUE_H     SETUP_FIELD(value_high)
#define SETUP_INDEX_L     SETUP_FIELD(index_low)
#define SETUP_LENGTH_L    SETUP_FIELD(length_low)
#define SETUP_LENGTH_H    SETUP_FIELD(length_high)

/* Result of a request handler: answered (status stage may complete) or not
 * supported (endpoint 0 stalls). */
#define ANSWERED 0
#define STALL    1
/* A new SETUP came while the answer was going out: endpoint 0 now belongs to
 * the new request, whose own handling stalls or acknowledges it. */
#define ABANDONED 2

static unsigned char cut_to_request_length(unsigned char length)
{
    if (SETUP_LENGTH_H == 0 && SETUP_LENGTH_L < length) return SETUP_LENGTH_L;
    return length;
}

/* Sends up to 2 bytes already written to IN0BUF. */
static void send_short_answer(unsigned char length) { IN0BC = cut_to_request_length(length); }

/* The control/status register of an endpoint addressed as in wIndex, or 0
 * for an endpoint this controller does not have as bulk/interrupt/control. */
static volatile __xdata unsigned char *endpoint_cs(unsigned char address)
{
    unsigned char number = USB_ENDPOINT_NUMBER(address);
    if (number > BOARD_LAST_ENDPOINT || (address & 0x70) != 0) return 0;
    if (number == 0) return &EP0CS;
    if (address & USB_DIR_IN) return &IN1CS + 2 * (number - 1);
    return &OUT1CS + 2 * (number - 1);
}

static unsigned char get_status(void)
{
    volatile __xdata unsigned char *cs;
    IN0BUF[1] = 0;
    switch (SETUP_TYPE & USB_RECIPIENT_MASK) {
    case USB_RECIPIENT_DEVICE:
        IN0BUF[0] = (remote_wakeup_flag ? 2 : 0) | (self_powered_flag ? 1 : 0);
        break;
    case USB_RECIPIENT_INTERFACE:
        IN0BUF[0] = 0;
        break;
    case USB_RECIPIENT_ENDPOINT:
        cs = endpoint_cs(SETUP_INDEX_L);
        if (cs == 0) return STALL;
        IN0BUF[0] = *cs & EPCS_STL;
        break;
    default:
        return STALL;
    }
    send_short_answer(2);
    return ANSWERED;
}

static void reset_data_toggle(unsigned char address)
{
    unsigned char select =
        (address & BOARD_LAST_ENDPOINT) | ((address & USB_DIR_IN) ? TOGCTL_IO : 0);
    TOGCTL = select;
    TOGCTL = select | TOGCTL_R;
}

static unsigned char change_feature(unsigned char set)
{
    volatile __xdata unsigned char *cs;
    switch (SETUP_TYPE & USB_RECIPIENT_MASK) {
    case USB_RECIPIENT_DEVICE:
        if (SETUP_VALUE_L != USB_FEATURE_REMOTE_WAKEUP) return STALL;
        remote_wakeup_flag = set;
        return ANSWERED;
    case USB_RECIPIENT_ENDPOINT:
        if (SETUP_VALUE_L != USB_FEATURE_ENDPOINT_HALT) return STALL;
        cs = endpoint_cs(SETUP_INDEX_L);
        if (cs == 0) return STALL;
        if (set) {
            *cs |= EPCS_STL;
        } else {
            *cs &= ~EPCS_STL;
            if (USB_ENDPOINT_NUMBER(SETUP_INDEX_L) != 0) reset_data_toggle(SETUP_INDEX_L);
        }
        return ANSWERED;
    default:
        return ANSWERED;
    }
}

/* Lets the core send a descriptor from code memory (which is its xdata). */
static void send_through_setup_pointer(__code const void *descriptor)
{
    unsigned int address = (unsigned int)descriptor;
    SUDPTRH = address >> 8;
    SUDPTRL = address & 0xFF;
}

/* Walks the string descriptors, which end at the first entry whose type is
 * not a string, to string `index`; 0 if there is none. */
static __code const unsigned char *find_string(unsigned char index)
{
    __code const unsigned char *entry = (__code const unsigned char *)&descriptors.languages;
    while (entry[1] == USB_DESCRIPTOR_STRING) {
        if (index == 0) return entry;
        --index;
        entry += entry[0];
    }
    return 0;
}

/* Strings go out by hand through IN0BUF (the core's automatic transfer can
 * send them with a wrong length): the descriptor cut to wLength, then, once
 * that packet has gone, a zero-length packet. A new SETUP ends the wait. */
static unsigned char send_string(unsigned char index)
{
    __code const unsigned char *string = find_string(index);
    unsigned char length;
    unsigned char i;
    if (string == 0) return STALL;
    length = cut_to_request_length(string[0]);
    for (i = 0; i < length; ++i)
        IN0BUF[i] = string[i];
    IN0BC = length;
    while ((EP0CS & EP0CS_IN0BSY) && !setup_flag)
        ;
    if (setup_flag) return ABANDONED;
    IN0BC = 0;
    return ANSWERED;
}

static unsigned char get_descriptor(void)
{
    switch (SETUP_VALUE_H) {
    case USB_DESCRIPTOR_DEVICE:
        send_through_setup_pointer(&descriptors.device);
        return ANSWERED;
    case USB_DESCRIPTOR_CONFIGURATION:
        if (SETUP_VALUE_L != 0) return STALL;
        send_through_setup_pointer(&descriptors.configuration);
        return ANSWERED;
    case USB_DESCRIPTOR_STRING:
        return send_string(SETUP_VALUE_L);
    default:
        return STALL;
    }
}

static unsigned char dispatch_standard_request(void)
{
    switch (SETUP_REQUEST) {
    case USB_REQUEST_GET_STATUS:
        return get_status();
    case USB_REQUEST_CLEAR_FEATURE:
        return change_feature(0);
    case USB_REQUEST_SET_FEATURE:
        return change_feature(1);
    case USB_REQUEST_GET_DESCRIPTOR:
        return get_descriptor();
    case USB_REQUEST_GET_CONFIGURATION:
        IN0BUF[0] = configuration_value;
        send_short_answer(1);
        return ANSWERED;
    case USB_REQUEST_SET_CONFIGURATION:
        configuration_value = SETUP_VALUE_L;
        return ANSWERED;
    case USB_REQUEST_GET_INTERFACE:
        IN0BUF[0] = alternate_setting;
        send_short_answer(1);
        return ANSWERED;
    case USB_REQUEST_SET_INTERFACE:
        alternate_setting = SETUP_VALUE_L;
        return ANSWERED;
    default:
        return STALL;
    }
}

void usb_serve_setup(void)
{
    unsigned char result = STALL;
    if (!setup_flag) return;
    /* Cleared before handling so that a SETUP arriving meanwhile is kept. */
    setup_flag = 0;
    if ((SETUP_TYPE & USB_TYPE_MASK) == USB_TYPE_STANDARD) result = dispatch_standard_request();
    if (result == ABANDONED) return;
    if (result == STALL)
        EP0CS = EP0CS_EP0STALL | EP0CS_HSNAK;
    else
        EP0CS = EP0CS_HSNAK;
}

void usb_arm_out_endpoints(void)
{
    OUT1BC = 0;
    OUT2BC = 0;
    OUT3BC = 0;
    OUT4BC = 0;
    OUT5BC = 0;
    OUT6BC = 0;
    OUT7BC = 0;
}

static void wait_for_first_setup(void)
{
    unsigned long polls;
    for (polls = 0; polls < FIRST_SETUP_POLLS; ++polls) {
        if (setup_flag) return;
    }
}

void usb_re_enumerate(void)
{
    do {
        USBCS |= USBCS_DISCON;
        USBCS &= ~USBCS_DISCOE;
        USBCS |= USBCS_RENUM;
        delay_ms(BOARD_DISCONNECT_PAUSE_MS);
        USBIRQ = 0xFF;
        IN07IRQ = 0xFF;
        OUT07IRQ = 0xFF;
        EXIF &= ~EXIF_USBINT;
        USBCS &= ~USBCS_DISCON;
        USBCS |= USBCS_DISCOE;
        wait_for_first_setup();
    } while (!setup_flag);
}

void usb_serve_suspend(void)
{
    if (!sleep_flag) return;
    sleep_flag = 0;
    do {
        USBCS |= USBCS_WAKESRC; /* write 1 to clear the last wake-up cause */
        PCON |= PCON_IDLE;
        /* clang-format off */
        __asm
            nop
            nop
            nop
        __endasm;
        /* clang-format on */
    } while (!remote_wakeup_flag && (USBCS & USBCS_WAKESRC));
    if (USBCS & USBCS_WAKESRC) {
        USBCS |= USBCS_SIGRSUME;
        delay_ms(RESUME_SIGNAL_MS);
        USBCS &= ~USBCS_SIGRSUME;
    }
}
