/*
 * Records are read from a copy of the last EP2 OUT packet (stream.c). The
 * record dispatch is C; what runs for every data scan (loading operands,
 * the scan with its check, retries and wait) is hand-written, as are the
 * stream reads, walks and shift it calls.
 *
 * Safety beyond the plain format: an operand longer than the 12-byte vectors
 * is consumed without being stored and sets the failure flag, so the stream
 * stays in step and the status says 2; a record that runs past the next
 * packet waits for the packet after it (serving control requests meanwhile)
 * instead of reading a buffer the host has not filled; a zero-length packet
 * is dropped.
 */
#include "an21xx.h"
#include "protocol/board_usb.h"
#include "protocol/bytecode.h"
#include "jtag.h"
#include "player.h"
#include "stream.h"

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
 * starts from Run-Test/Idle as it expects, still walks back there. About 60
 * cycles besides the calls. */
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
        mov   _pairs_match_PARM_2, _check_length
        mov   dpl, #_check_pairs
        lcall _pairs_match
        jnc   00020$
        lcall _tap_exit1_to_idle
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

/* Loads a data operand, or reads past it `times` times over when it does not
 * fit (and sets the failure flag); 1 when it was loaded. Decided once per
 * XSDRSIZE, so that a data scan pays no 16-bit compare. */
static unsigned char load_data_operand(__idata unsigned char *pairs, unsigned char times)
{
    if (!data_fits) return operand_fits(data_bytes, times);
    stream_load_pairs(pairs, (unsigned char)data_bytes);
    return 1;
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

static unsigned char run_record(void)
{
    switch (stream_byte()) {
    case XCOMPLETE:
        return failure_flag ? BOARD_STATUS_FAILED : BOARD_STATUS_PASSED;
    case XTDOMASK:
        load_data_operand(check_pairs + 1, 1);
        break;
    case XSIR:
        instruction_scan();
        break;
    case XSDR:
        if (!load_data_operand(scan_pairs + 1, 1)) break;
        check_length = 0;
        scan_dr();
        break;
    case XRUNTEST:
        run_test_count = stream_byte() << 8;
        run_test_count |= stream_byte();
        break;
    case XREPEAT:
        repeat_count = stream_byte();
        break;
    case XSDRSIZE:
        set_data_length();
        break;
    case XSDRTDO:
        if (!load_data_operand(scan_pairs + 1, 2)) break;
        load_data_operand(check_pairs, 1);
        check_length = (unsigned char)data_bytes;
        scan_dr();
        break;
    case XSTATE:
        state_record();
        break;
    case XWAIT:
        wait_record();
        break;
    case XSIRTDO:
        checked_instruction_scan();
        break;
    default:
        break;
    }
    return 0;
}

void player_reset(void)
{
    status_sent_flag = 0;
    data_fits = 1; /* S = 0 until an XSDRSIZE */
    stream_restart();
    failure_flag = 0;
    tap_reset_to_idle();
}

void player_turn(void)
{
    unsigned char status;
    if (!packet_waiting()) return;
    if (status_sent_flag) {
        OUT2BC = 0;
        return;
    }
    status = run_record();
    if (status != 0) {
        IN1BUF[0] = status;
        IN1BC = BYTECODE_PACKET_BYTES;
        status_sent_flag = 1;
    }
}
