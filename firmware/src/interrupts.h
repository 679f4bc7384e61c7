/*
 * Interrupt handlers. The USB ones are reached through the autovector table
 * in vectors.asm; each clears the USB interrupt flag, then its own request
 * bit (in that order, since the USB interrupt is edge-triggered), and only
 * sets a flag or re-arms an endpoint that carries nothing for the player.
 */
#ifndef FIRMWARE_INTERRUPTS_H
#define FIRMWARE_INTERRUPTS_H

void resume_isr(void) __interrupt;
void sudav_isr(void) __interrupt;
void sof_isr(void) __interrupt;
void sutok_isr(void) __interrupt;
void suspend_isr(void) __interrupt;
void bus_reset_isr(void) __interrupt;
void ep1_out_isr(void) __interrupt;
void ep2_out_isr(void) __interrupt;
void ep3_out_isr(void) __interrupt;
void ep4_out_isr(void) __interrupt;
void ep5_out_isr(void) __interrupt;
void ep6_out_isr(void) __interrupt;
void ep7_out_isr(void) __interrupt;
void unused_usb_isr(void) __interrupt;

#endif
