/*
 * Records are read from a copy of the last EP2 OUT packet (stream.c). What
 * runs for every data scan is hand-written: the loop over records, the
 * dispatch, loading operands, the scan with its check, retries and wait, as
 * are the stream reads, walks and shift they call. Records that streams use
 * rarely are C.
 *
 * Safety beyond the plain format: an operand longer than the 12-byte vectors
 * is consumed without being stored and sets the failure flag, so the stream
 * stays in step and the status says 2; a record that runs past the next
 * packet waits for the packet after it (serving control requests meanwhile)
 * instead of reading a buffer the host has not filled; a zero-length packet
 * is dropped.
 *
 * Capture records (XSDRCAP, XSIRCAP) gather the TDO they shift out in the
 * capture packet, in external RAM because internal RAM holds the stream copy,
 * the vectors and the stack; XFLUSH copies it to EP2 IN. The packet is not
 * built in IN2BUF itself because that buffer belongs to the USB side until
 * the host has read the previous packet, and the captures between two
 * XFLUSHes must not wait for the host: it may still be sending the stream
 * that leads to the XFLUSH.
 */
#include "an21xx.h"
#include "protocol/board_usb.h"
#include "protocol/bytecode.h"
#include "jtag.h"
#include "player.h"
#include "stream.h"
#include "usb_device.h"

static unsigned int run_test_count; /* W */
static unsigned int data_bytes;     /* bytes of a data operand, from S */
static unsigned char data_fits;     /* data_bytes fit the vectors */
static unsigned char data_bits;     /* S, when it fits the vectors */
static unsigned char data_last_tdi; /* address of the last TDI byte of a data operand */
static unsigned char check_length;  /* expected bytes of the current data scan; 0: none */
static unsigned char repeat_count;  /* R */
static unsigned char attempts;
static unsigned char failure_flag;
static unsigned char status_sent_flag;
static unsigned char capture_length; /* bytes in capture_packet */
static __xdata unsigned char capture_packet[BYTECODE_CAPTURE_BYTES];

/* The TDO captured for each TDI byte, and the TDI byte; expected bytes and masks of data
 * scans (XTDOMASK, XSDRTDO) and of instruction scans (XSIRTDO), kept apart so
 * that an instruction check leaves the data mask alone. */
static __idata unsigned char scan_pairs[PAIR_BYTES];
static __idata unsigned char check_pairs[PAIR_BYTES];
static __idata unsigned char ir_check_pairs[PAIR_BYTES];

static unsigned int bytes_for_bits(unsigned int bits) { return (bits >> 3) + ((bits & 7) != 0); }

static void stream_skip(unsigned int count)
{
    while (count--)
        stream_byte();
}

/* True when `count` operand bytes fit the vectors; otherwise they are read
 * past `times` times over and the failure flag is set. */
static unsigned char operand_fits(unsigned int count, unsigned char times)
{
    if (count <= BYTECODE_MAX_VECTOR_BYTES) return 1;
    while (times--)
        stream_skip(count);
    failure_flag = 1;
    return 0;
}

/* 1 when every captured byte of scan_pairs equals the expected byte of
 * `checks` where its mask has ones, over `count` pairs; also in C. 13 cycles a
 * byte. R0 walks the expected/mask pairs, R1 the captured bytes. */
static unsigned char pairs_match(__idata unsigned char *checks, unsigned char count) __naked
{
    (void)checks;
    (void)count;
    /* clang-format off */
    __asm
        mov   r0, dpl
        mov   r1, #_scan_pairs
        mov   a, _pairs_match_PARM_2
        jz    00020$
        mov   r7, a
00010$:
        mov   a, @r0              ; 1  expected
        inc   r0                  ; 1
        xrl   a, @r1              ; 1  captured
        anl   a, @r0              ; 1  mask
        jnz   00030$              ; 3
        inc   r0                  ; 1
        inc   r1                  ; 1
        inc   r1                  ; 1
        djnz  r7, 00010$          ; 3
00020$:
        setb  c
        mov   dpl, #1
        ret
00030$:
        clr   c
        mov   dpl, #0
        ret
    __endasm;
    /* clang-format on */
}

/* One checked data scan of S bits from scan_pairs, tried up to R + 1 times.
 * A final failure sets the failure flag and, so that every later record
 * starts from Run-Test/Idle as it expects, still walks back there. About 45
 * cycles besides the calls; a scan without a check or a wait calls neither. */
static void scan_dr(void) __naked
{
    /* clang-format off */
    __asm
        mov   a, _failure_flag
        jnz   00090$
        mov   a, _data_bits
        jz    00090$
        mov   _attempts, #0
00010$:
        lcall _tap_idle_to_shift_dr
        mov   _jtag_shift_PARM_2, _data_bits
        mov   dpl, _data_last_tdi
        lcall _jtag_shift
        mov   a, _check_length
        jz    00015$              ; no check: the scan passes
        mov   _pairs_match_PARM_2, a
        mov   dpl, #_check_pairs
        lcall _pairs_match
        jnc   00020$
00015$:
        lcall _tap_exit1_to_idle
        mov   a, _run_test_count
        orl   a, (_run_test_count + 1)
        jz    00090$              ; no wait
        mov   dpl, _run_test_count
        mov   dph, (_run_test_count + 1)
        ljmp  _jtag_wait
00020$:
        mov   a, _attempts
        cjne  a, _repeat_count, 00030$
        mov   _failure_flag, #1
        ljmp  _tap_exit1_to_idle
00030$:
        inc   _attempts
        lcall _tap_exit1_retry_to_idle
        mov   dpl, _run_test_count
        mov   dph, (_run_test_count + 1)
        lcall _jtag_wait
        sjmp  00010$
00090$:
        ret
    __endasm;
    /* clang-format on */
}

static void set_data_length(void)
{
    unsigned int length;
    stream_byte();
    stream_byte();
    length = stream_byte() << 8;
    length |= stream_byte();
    data_bytes = bytes_for_bits(length);
    data_bits = (unsigned char)length;
    data_fits = data_bytes <= BYTECODE_MAX_VECTOR_BYTES;
    data_last_tdi = (unsigned char)(scan_pairs + 2 * (unsigned char)data_bytes - 1);
}

/* An instruction scan of L bits from scan_pairs (loaded), then back to
 * Run-Test/Idle. */
static void shift_instruction(unsigned char bits, unsigned char bytes)
{
    tap_idle_to_shift_ir();
    jtag_shift(scan_pairs + 2 * bytes - 1, bits);
    tap_exit1_to_idle();
}

static void instruction_scan(void)
{
    unsigned char bits = stream_byte();
    unsigned char bytes = (unsigned char)bytes_for_bits(bits);
    if (!operand_fits(bytes, 1)) return;
    stream_load_pairs(scan_pairs + 1, bytes);
    if (bits != 0) shift_instruction(bits, bytes);
}

/* Checks once, with no retry: after a failure it is skipped as a data scan
 * is. */
static void checked_instruction_scan(void)
{
    unsigned char bits = stream_byte();
    unsigned char bytes = (unsigned char)bytes_for_bits(bits);
    if (!operand_fits(bytes, 3)) return;
    stream_load_pairs(scan_pairs + 1, bytes);
    stream_load_pairs(ir_check_pairs, bytes);
    stream_load_pairs(ir_check_pairs + 1, bytes);
    if (failure_flag || bits == 0) return;
    shift_instruction(bits, bytes);
    if (!pairs_match(ir_check_pairs, bytes)) failure_flag = 1;
}

static void wait_record(void)
{
    unsigned int units = stream_byte() << 8;
    units |= stream_byte();
    jtag_wait(units);
}

static void state_record(void)
{
    if (stream_byte() == XSTATE_RESET) tap_reset_to_idle();
}

/* True when `count` more captured bytes fit the capture packet; otherwise
 * the capture is dropped and the failure flag set, so the status tells the
 * host that the packets it read are short. */
static unsigned char capture_fits(unsigned char count)
{
    if (count <= BYTECODE_CAPTURE_BYTES - capture_length) return 1;
    failure_flag = 1;
    return 0;
}

/* Appends the captured bytes of the first `count` pairs of scan_pairs, in
 * stream order; zeros instead when `skipped`, so that a read-back after a
 * failure still fills the packets the host counts on. */
static void capture_append(unsigned char count, unsigned char skipped)
{
    __idata unsigned char *pair = scan_pairs;
    __xdata unsigned char *to = capture_packet + capture_length;
    capture_length += count;
    while (count--) {
        *to++ = skipped ? 0 : *pair;
        pair += 2;
    }
}

/* A data scan as XSDR plays it, its TDO kept. After a failure the scan is
 * skipped as every data scan is, and zeros stand for its bytes. */
static void captured_data_scan(void)
{
    if (!operand_fits(data_bytes, 1)) return;
    stream_load_pairs(scan_pairs + 1, (unsigned char)data_bytes);
    if (!capture_fits((unsigned char)data_bytes)) return;
    check_length = 0;
    /* scan_dr is hand-written: nothing may stay in a register across it, so
     * what follows reads only static variables. */
    scan_dr();
    capture_append((unsigned char)data_bytes, failure_flag);
}

/* An instruction scan as XSIR plays it (also after a failure), its TDO kept. */
static void captured_instruction_scan(void)
{
    unsigned char bits = stream_byte();
    unsigned char bytes = (unsigned char)bytes_for_bits(bits);
    if (!operand_fits(bytes, 1)) return;
    stream_load_pairs(scan_pairs + 1, bytes);
    if (!capture_fits(bytes)) return;
    if (bits != 0) shift_instruction(bits, bytes);
    capture_append(bytes, 0);
}

/* Sends the capture packet on EP2 IN and empties it. While the host has not
 * read the packet before, the wait answers control requests and suspends
 * as the main loop does. */
static void flush_capture(void)
{
    unsigned char i;
    while (IN2CS & EPCS_BSY) {
        usb_serve_setup();
        usb_serve_suspend();
    }
    for (i = 0; i < capture_length; ++i)
        IN2BUF[i] = capture_packet[i];
    IN2BC = capture_length;
    capture_length = 0;
}

/* The records streams use rarely (opcodes above XSDRTDO); the opcode in DPL. */
static void run_other_record(unsigned char opcode)
{
    switch (opcode) {
    case XSTATE:
        state_record();
        break;
    case XWAIT:
        wait_record();
        break;
    case XSIRTDO:
        checked_instruction_scan();
        break;
    case XSDRCAP:
        captured_data_scan();
        break;
    case XSIRCAP:
        captured_instruction_scan();
        break;
    case XFLUSH:
        flush_capture();
        break;
    default:
        break;
    }
}

static void read_run_test_count(void)
{
    run_test_count = stream_byte() << 8;
    run_test_count |= stream_byte();
}

static void read_repeat_count(void) { repeat_count = stream_byte(); }

/* Plays the record whose opcode is in A (XTDOMASK to XSDRTDO through a table
 * of LJMPs, the others in C); returns when it is done. The data records are
 * here: 27 cycles from the opcode to the operand copy, against about 90 for
 * a C switch. A data operand that does not fit the vectors is read past as
 * many times as the record holds it and sets the failure flag
 * (operand_fits). Uses everything. */
static void play_record(void) __naked
{
    /* clang-format off */
    __asm
        cjne  a, #(XSDRTDO + 1), 00001$ ; 4
00001$:
        jnc   00080$              ; 3  above XSDRTDO: C
        mov   b, a                ; 2
        add   a, acc              ; 2
        add   a, b                ; 2  A = 3 x opcode
        mov   dptr, #00002$       ; 3
        jmp   @a+dptr             ; 3
00002$:
        ret                       ; XCOMPLETE: played by player_turn
        nop
        nop
        ljmp  00010$              ; XTDOMASK
        ljmp  _instruction_scan   ; XSIR
        ljmp  00020$              ; XSDR
        ljmp  _read_run_test_count ; XRUNTEST
        ret                       ; 0x05, 0x06: no record
        nop
        nop
        ret
        nop
        nop
        ljmp  _read_repeat_count  ; XREPEAT
        ljmp  _set_data_length    ; XSDRSIZE
        ljmp  00030$              ; XSDRTDO

00010$:                           ; XTDOMASK: the mask into check_pairs
        mov   a, _data_fits       ; 2
        jz    00071$              ; 3
        mov   _stream_load_pairs_PARM_2, _data_bytes ; 3
        mov   dpl, #(_check_pairs + 1) ; 3
        ljmp  _stream_load_pairs  ; 4

00020$:                           ; XSDR: the TDI bytes, no check
        mov   a, _data_fits       ; 2
        jz    00071$              ; 3
        mov   _stream_load_pairs_PARM_2, _data_bytes ; 3
        mov   dpl, #(_scan_pairs + 1) ; 3
        lcall _stream_load_pairs  ; 4
        mov   _check_length, #0   ; 3
        ljmp  _scan_dr            ; 4

00030$:                           ; XSDRTDO: the TDI bytes, then the expected ones
        mov   a, _data_fits       ; 2
        jz    00072$              ; 3
        mov   _stream_load_pairs_PARM_2, _data_bytes ; 3
        mov   dpl, #(_scan_pairs + 1) ; 3
        lcall _stream_load_pairs  ; 4
        mov   _stream_load_pairs_PARM_2, _data_bytes ; 3
        mov   dpl, #_check_pairs  ; 3
        lcall _stream_load_pairs  ; 4
        mov   _check_length, _data_bytes ; 3
        ljmp  _scan_dr            ; 4

00071$:                           ; an operand too long for the vectors, once ...
        mov   _operand_fits_PARM_2, #1
        sjmp  00073$
00072$:                           ; ... or twice
        mov   _operand_fits_PARM_2, #2
00073$:
        mov   dpl, _data_bytes
        mov   dph, (_data_bytes + 1)
        ljmp  _operand_fits

00080$:
        mov   dpl, a
        ljmp  _run_other_record
    __endasm;
    /* clang-format on */
}

void player_reset(void)
{
    status_sent_flag = 0;
    capture_length = 0;
    data_fits = 1; /* S = 0 until an XSDRSIZE */
    stream_restart();
    failure_flag = 0;
    tap_reset_to_idle();
}

/* Plays records while a further packet waits on EP2 OUT (so that a record
 * never waits for the host in the middle) and no SETUP or suspend does (so
 * that the main loop answers those between records, as promptly as when it
 * played one record per pass). The check between records takes 32 cycles.
 * Uses everything. */
void player_turn(void) __naked
{
    /* clang-format off */
    __asm
00010$:
        jb    _setup_flag, 00090$ ; 4  a SETUP waits
        jb    _sleep_flag, 00090$ ; 4  the bus suspended
        mov   dptr, #_OUT2CS      ; 3
        movx  a, @dptr            ; 2
        jb    acc.1, 00090$       ; 4  EPCS_BSY: no further packet yet
        mov   dptr, #_OUT2BC      ; 3
        movx  a, @dptr            ; 2
        jz    00080$              ; 3  a zero-length packet carries no bytes
        mov   a, _status_sent_flag ; 2
        jnz   00080$              ; 3  after the status every packet is dropped
        mov   r0, _stream_at      ; 2  the opcode, as stream_byte reads it
        cjne  r0, #(_packet_copy + BYTECODE_PACKET_BYTES), 00020$ ; 4
        lcall _stream_take_packet
        mov   r0, _stream_at
00020$:
        mov   a, @r0              ; 1
        inc   r0                  ; 1
        mov   _stream_at, r0      ; 2
        jz    00030$              ; 3  XCOMPLETE
        lcall _play_record        ; 4
        sjmp  00010$              ; 3
00030$:                           ; the status: 1 when every check passed, else 2
        mov   a, _failure_flag
        jz    00040$
        mov   a, #BOARD_STATUS_FAILED
        sjmp  00050$
00040$:
        mov   a, #BOARD_STATUS_PASSED
00050$:
        mov   dptr, #_IN1BUF
        movx  @dptr, a
        mov   dptr, #_IN1BC
        mov   a, #BYTECODE_PACKET_BYTES
        movx  @dptr, a
        mov   _status_sent_flag, #1
        ret
00080$:                           ; hands the packet back
        mov   dptr, #_OUT2BC
        clr   a
        movx  @dptr, a
00090$:
        ret
    __endasm;
    /* clang-format on */
}
