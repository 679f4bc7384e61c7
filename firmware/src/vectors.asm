; Reset and interrupt vectors and the USB autovector table, at fixed
; addresses. Everything between them is left unwritten and filled with 0xAA
; when the image is made.
;
; The controller replaces the byte at 0x0045 (the low address byte of the
; jump at the USB vector) with the offset of the highest-priority pending
; USB request, so the table must start on a 256-byte boundary and hold one
; 4-byte slot per source in the controller's order.

        .module vectors
        .globl  __sdcc_gsinit_startup
        .globl  _resume_isr, _sudav_isr, _sof_isr, _sutok_isr, _suspend_isr
        .globl  _bus_reset_isr, _unused_usb_isr
        .globl  _ep1_out_isr, _ep2_out_isr, _ep3_out_isr, _ep4_out_isr
        .globl  _ep5_out_isr, _ep6_out_isr, _ep7_out_isr

        .area   VECTORS (ABS,CODE)

        .org    0x0000
        ljmp    __sdcc_gsinit_startup

        .org    0x0033                  ; resume (wake-up)
        ljmp    _resume_isr

        .org    0x0043                  ; USB (INT2), autovectored
        ljmp    usb_autovector_table

        .org    0x0100
usb_autovector_table:
        ljmp    _sudav_isr              ; 0x00 SETUP data
        .ds     1
        ljmp    _sof_isr                ; 0x04 start of frame
        .ds     1
        ljmp    _sutok_isr              ; 0x08 SETUP token
        .ds     1
        ljmp    _suspend_isr            ; 0x0C suspend
        .ds     1
        ljmp    _bus_reset_isr          ; 0x10 bus reset
        .ds     1
        ljmp    _unused_usb_isr         ; 0x14 reserved
        .ds     1
        ljmp    _unused_usb_isr         ; 0x18 EP0 IN
        .ds     1
        ljmp    _unused_usb_isr         ; 0x1C EP0 OUT
        .ds     1
        ljmp    _unused_usb_isr         ; 0x20 EP1 IN
        .ds     1
        ljmp    _ep1_out_isr            ; 0x24 EP1 OUT
        .ds     1
        ljmp    _unused_usb_isr         ; 0x28 EP2 IN
        .ds     1
        ljmp    _ep2_out_isr            ; 0x2C EP2 OUT
        .ds     1
        ljmp    _unused_usb_isr         ; 0x30 EP3 IN
        .ds     1
        ljmp    _ep3_out_isr            ; 0x34 EP3 OUT
        .ds     1
        ljmp    _unused_usb_isr         ; 0x38 EP4 IN
        .ds     1
        ljmp    _ep4_out_isr            ; 0x3C EP4 OUT
        .ds     1
        ljmp    _unused_usb_isr         ; 0x40 EP5 IN
        .ds     1
        ljmp    _ep5_out_isr            ; 0x44 EP5 OUT
        .ds     1
        ljmp    _unused_usb_isr         ; 0x48 EP6 IN
        .ds     1
        ljmp    _ep6_out_isr            ; 0x4C EP6 OUT
        .ds     1
        ljmp    _unused_usb_isr         ; 0x50 EP7 IN
        .ds     1
        ljmp    _ep7_out_isr            ; 0x54 EP7 OUT
