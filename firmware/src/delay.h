/* Calibrated busy waits (24 MHz core, 4 clocks per machine cycle). */
#ifndef FIRMWARE_DELAY_H
#define FIRMWARE_DELAY_H

/* Waits `ms` milliseconds (6000 machine cycles each); interrupts lengthen it. */
void delay_ms(unsigned int ms);

#endif
