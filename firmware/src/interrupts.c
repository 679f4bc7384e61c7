#include "an21xx.h"
#include "interrupts.h"
#include "usb_device.h"

#define CLEAR_USB_INTERRUPT() (EXIF &= ~EXIF_USBINT)

void resume_isr(void) __interrupt { RESI = 0; }

void sudav_isr(void) __interrupt
{
    CLEAR_USB_INTERRUPT();
    USBIRQ = USBIRQ_SUDAV;
    setup_flag = 1;
}

void sof_isr(void) __interrupt
{
    CLEAR_USB_INTERRUPT();
    USBIRQ = USBIRQ_SOF;
}

void sutok_isr(void) __interrupt
{
    CLEAR_USB_INTERRUPT();
    USBIRQ = USBIRQ_SUTOK;
}

void suspend_isr(void) __interrupt
{
    CLEAR_USB_INTERRUPT();
    USBIRQ = USBIRQ_SUSP;
    sleep_flag = 1;
}

/* A bus reset leaves the OUT endpoints unarmed; nothing else is reset. */
void bus_reset_isr(void) __interrupt
{
    CLEAR_USB_INTERRUPT();
    usb_arm_out_endpoints();
    USBIRQ = USBIRQ_URES;
}

/* EP2 OUT carries the byte-code stream: the packet stays for the player. */
void ep2_out_isr(void) __interrupt
{
    CLEAR_USB_INTERRUPT();
    OUT07IRQ = 1 << 2;
}

/* The other OUT endpoints carry nothing: re-arming drops the packet. */
#define DROPPING_OUT_ISR(n)                                                                        \
    void ep##n##_out_isr(void) __interrupt                                                         \
    {                                                                                              \
        CLEAR_USB_INTERRUPT();                                                                     \
        OUT##n##BC = 0;                                                                            \
        OUT07IRQ = 1u << (n);                                                                      \
    }

DROPPING_OUT_ISR(1)
DROPPING_OUT_ISR(3)
DROPPING_OUT_ISR(4)
DROPPING_OUT_ISR(5)
DROPPING_OUT_ISR(6)
DROPPING_OUT_ISR(7)

/* Sources that are never enabled (IN endpoints, EP0 OUT, the reserved slot). */
void unused_usb_isr(void) __interrupt { CLEAR_USB_INTERRUPT(); }
