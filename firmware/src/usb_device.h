/*
 * The generic USB device layer: the flags the interrupt handlers set, the
 * standard-request handler the main loop calls, and the start-up steps.
 */
#ifndef FIRMWARE_USB_DEVICE_H
#define FIRMWARE_USB_DEVICE_H

extern __bit setup_flag;         /* a SETUP packet waits for handling */
extern __bit sleep_flag;         /* the bus suspended; idle the 8051 */
extern __bit remote_wakeup_flag; /* the host allows remote wakeup */
extern __bit self_powered_flag;  /* always 0: the board is bus-powered */

/* Drops off the bus, takes over endpoint 0 and reconnects, repeating until
 * the host has sent the first SETUP packet. */
void usb_re_enumerate(void);

/* Answers the SETUP packet in SETUPDAT, if one is waiting. */
void usb_serve_setup(void);

/* Idles the 8051 through a bus suspend, if one was signalled. */
void usb_serve_suspend(void);

/* Arms OUT endpoints 1-7 so that each can take one packet. */
void usb_arm_out_endpoints(void);

#endif
