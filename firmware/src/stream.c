/*
 * Stream reading, hand-written where it runs once per byte. Each routine's
 * comment gives its register use and cycle count; the C callers see plain
 * functions (first argument in DPL, the second in the function's _PARM_2
 * byte, result in DPL).
 */
#include "an21xx.h"
#include "stream.h"
#include "usb_device.h"

__idata unsigned char packet_copy[BYTECODE_PACKET_BYTES];
unsigned char stream_at;

unsigned char packet_waiting(void)
{
    if (OUT2CS & EPCS_BSY) return 0;
    if (OUT2BC != 0) return 1;
    OUT2BC = 0;
    return 0;
}

void stream_restart(void) { stream_at = (unsigned char)(packet_copy + BYTECODE_PACKET_BYTES); }

/* Copies OUT2BUF into packet_copy through the autopointer, which steps
 * itself, and hands the buffer back. Eight bytes per pass: 8 x 4 + DJNZ 3 =
 * 35 cycles, 280 for the packet; about 300 with the set-up.
 * Uses A, DPTR, R0, R7. */
static void copy_packet(void) __naked
{
    /* clang-format off */
    __asm
        mov   dptr, #_AUTOPTRH
        mov   a, #(_OUT2BUF >> 8)
        movx  @dptr, a
        inc   dptr                ; AUTOPTRL follows AUTOPTRH
        mov   a, #(_OUT2BUF & 0xFF)
        movx  @dptr, a
        mov   dptr, #_AUTODATA
        mov   r0, #_packet_copy
        mov   _stream_at, r0
        mov   r7, #(BYTECODE_PACKET_BYTES / 8)
00010$:
        .rept 8
        movx  a, @dptr            ; 2  OUT2BUF[i], AUTOPTR steps on
        mov   @r0, a              ; 1
        inc   r0                  ; 1
        .endm
        djnz  r7, 00010$          ; 3
        mov   dptr, #_OUT2BC
        clr   a
        movx  @dptr, a            ; the endpoint takes the next packet
        ret
    __endasm;
    /* clang-format on */
}

void stream_take_packet(void)
{
    while (!packet_waiting())
        usb_serve_setup();
    copy_packet();
}

/* 21 cycles with the call when the copy holds the byte.
 * Uses A, R0 (and everything when a packet must be taken). */
unsigned char stream_byte(void) __naked
{
    /* clang-format off */
    __asm
        mov   r0, _stream_at                  ; 2
        cjne  r0, #(_packet_copy + BYTECODE_PACKET_BYTES), 00010$ ; 4
        lcall _stream_take_packet
        mov   r0, _stream_at
00010$:
        mov   a, @r0                          ; 1
        inc   r0                              ; 1
        mov   _stream_at, r0                  ; 2
        mov   dpl, a                          ; 2
        ret                                   ; 4 (+ LCALL 4)
    __endasm;
    /* clang-format on */
}

/* Copies the bytes in runs that end at the packet's end, so the inner loop
 * only moves: 8 cycles a byte, about 30 a run.
 * R1 the destination, R7 the bytes still wanted, R6 the bytes of this run,
 * R0 the read position. */
void stream_load_pairs(__idata unsigned char *at, unsigned char count) __naked
{
    (void)at;
    (void)count;
    /* clang-format off */
    __asm
        mov   r1, dpl
        mov   r7, _stream_load_pairs_PARM_2
        mov   a, r7
        jz    00090$
00010$:
        mov   a, #(_packet_copy + BYTECODE_PACKET_BYTES)
        clr   c
        subb  a, _stream_at       ; A = bytes left in the copy
        jnz   00020$
        mov   a, r1
        push  acc
        mov   a, r7
        push  acc
        lcall _stream_take_packet
        pop   acc
        mov   r7, a
        pop   acc
        mov   r1, a
        mov   a, #BYTECODE_PACKET_BYTES
00020$:
        mov   r6, a               ; this run: what is left ...
        clr   c
        subb  a, r7
        jc    00030$
        mov   a, r7               ; ... or what is wanted, if less
        mov   r6, a
00030$:
        mov   a, r7
        clr   c
        subb  a, r6
        mov   r7, a
        mov   r0, _stream_at
00040$:
        mov   a, @r0              ; 1
        inc   r0                  ; 1
        mov   @r1, a              ; 1
        inc   r1                  ; 1
        inc   r1                  ; 1
        djnz  r6, 00040$          ; 3
        mov   _stream_at, r0
        mov   a, r7
        jnz   00010$
00090$:
        ret
    __endasm;
    /* clang-format on */
}
