/*
 * Start-up and the main loop. The program answers control requests and
 * lets the byte-code player run until one waits or the stream stalls; interrupt handlers only
 * set flags (interrupts.c).
 */
#include "an21xx.h"
#include "jtag.h"
#include "player.h"
#include "usb_device.h"

#define ENDPOINTS_1_TO_7 0xFE
#define USB_INTERRUPTS   (USBIRQ_SUDAV | USBIRQ_SUTOK | USBIRQ_SUSP | USBIRQ_URES)

static void application_setup(void)
{
    IN07VAL = ENDPOINTS_1_TO_7;
    OUT07VAL = ENDPOINTS_1_TO_7;
    OUT07IEN = ENDPOINTS_1_TO_7;
    remote_wakeup_flag = 1;
    /* EP2 OUT and EP3 OUT share the work: EP2 OUT is double-buffered. */
    USBPAIR = USBPAIR_PR2OUT;
    jtag_port_setup();
    player_reset();
}

static void enable_interrupts(void)
{
    EUSB = 1;
    ERESI = 1;
    USBBAV |= USBBAV_AVEN;
    USBIEN = USB_INTERRUPTS;
    EA = 1;
}

void main(void)
{
    /* No stretch on MOVX: full speed, and the controller needs it for
     * writes to the OUT byte counts to take effect. */
    CKCON &= ~CKCON_MD;
    setup_flag = 0;
    sleep_flag = 0;
    remote_wakeup_flag = 0;
    self_powered_flag = 0;
    application_setup();
    enable_interrupts();
    usb_re_enumerate();
    for (;;) {
        usb_serve_setup();
        usb_serve_suspend();
        player_turn();
    }
}
