/*
 * Records are read through next_stream_byte from a copy of the last EP2 OUT
 * packet; the endpoint buffer goes back to the USB side as soon as it is
 * copied, so the host can fill it while the player works.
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
#include "usb_device.h"

/* TAP walks, TMS bits taken from bit 0 up. */
#define WALK_IDLE_TO_SHIFT_IR    0x03, 4 /* 1 1 0 0 */
#define WALK_IDLE_TO_SHIFT_DR    0x01, 3 /* 1 0 0 */
#define WALK_EXIT1_TO_IDLE       0x01, 2 /* 1 0: Update, Run-Test/Idle */
#define WALK_EXIT1_RETRY_TO_IDLE 0x1A, 6 /* 0 1 0 1 1 0: through Pause-DR */
#define WALK_RESET               0x1F, 5 /* 1 1 1 1 1: Test-Logic-Reset */
#define WALK_RESET_TO_IDLE       0x00, 1

static __xdata unsigned char packet_copy[BYTECODE_PACKET_BYTES];
static unsigned char read_index;
static unsigned int run_test_count; /* W */
static unsigned int data_length;    /* S */
static unsigned char repeat_count;  /* R */
static unsigned char failure_flag;
static unsigned char status_sent_flag;

static __idata struct vector tdi_vector;
static __idata struct vector expected_vector;
static __idata struct vector mask_vector;
static __idata struct vector captured_vector;

/* True when EP2 OUT holds a packet the player has not taken. A zero-length
 * packet carries no stream bytes: it is handed back at once, so that it cannot
 * hold up the packets behind it. */
static unsigned char packet_waiting(void)
{
    if (OUT2CS & EPCS_BSY) return 0;
    if (OUT2BC != 0) return 1;
    OUT2BC = 0;
    return 0;
}

static void take_packet(void)
{
    unsigned char i;
    while (!packet_waiting())
        usb_serve_setup();
    for (i = 0; i < BYTECODE_PACKET_BYTES; ++i)
        packet_copy[i] = OUT2BUF[i];
    OUT2BC = 0;
    read_index = 0;
}

static unsigned char next_stream_byte(void)
{
    if (read_index == BYTECODE_PACKET_BYTES) take_packet();
    return packet_copy[read_index++];
}

static void skip_stream_bytes(unsigned int count)
{
    while (count--)
        next_stream_byte();
}

/* Reads `count` operand bytes into `v`; 0 when they do not fit (they are
 * consumed all the same, `v` is left alone and the failure flag is set). */
static unsigned char load_vector(__idata struct vector *v, unsigned int count)
{
    unsigned char i;
    if (count > BYTECODE_MAX_VECTOR_BYTES) {
        skip_stream_bytes(count);
        failure_flag = 1;
        return 0;
    }
    for (i = 0; i < (unsigned char)count; ++i)
        v->bytes[i] = next_stream_byte();
    v->length = (unsigned char)count;
    return 1;
}

static unsigned int bytes_for_bits(unsigned int bits) { return (bits >> 3) + ((bits & 7) != 0); }

/* The bits are shifted from a copy, which comes back holding TDO. */
static void shift_captured(__idata struct vector *source, unsigned char bits)
{
    unsigned char i;
    captured_vector.length = source->length;
    for (i = 0; i < source->length; ++i)
        captured_vector.bytes[i] = source->bytes[i];
    jtag_shift_bits = bits;
    jtag_shift(&captured_vector);
}

static unsigned char capture_matches(void)
{
    unsigned char k;
    for (k = 0; k < expected_vector.length; ++k) {
        if ((expected_vector.bytes[k] ^ captured_vector.bytes[k]) & mask_vector.bytes[k]) return 0;
    }
    return 1;
}

/* One checked data scan of S bits from the TDI vector, tried up to R + 1
 * times. A final failure sets the failure flag and, so that every later
 * record starts from Run-Test/Idle as it expects, still walks back there. */
static void scan_dr(void)
{
    unsigned char attempts = 0;
    if (failure_flag || data_length == 0) return;
    for (;;) {
        jtag_walk(WALK_IDLE_TO_SHIFT_DR);
        shift_captured(&tdi_vector, (unsigned char)data_length);
        if (capture_matches()) {
            jtag_walk(WALK_EXIT1_TO_IDLE);
            jtag_wait(run_test_count);
            return;
        }
        if (attempts == repeat_count) {
            failure_flag = 1;
            jtag_walk(WALK_EXIT1_TO_IDLE);
            return;
        }
        ++attempts;
        jtag_walk(WALK_EXIT1_RETRY_TO_IDLE);
        jtag_wait(run_test_count);
    }
}

static void instruction_scan(void)
{
    unsigned char bits = next_stream_byte();
    if (!load_vector(&tdi_vector, bytes_for_bits(bits)) || bits == 0) return;
    jtag_walk(WALK_IDLE_TO_SHIFT_IR);
    shift_captured(&tdi_vector, bits);
    jtag_walk(WALK_EXIT1_TO_IDLE);
}

static void read_data_length(void)
{
    next_stream_byte();
    next_stream_byte();
    data_length = next_stream_byte() << 8;
    data_length |= next_stream_byte();
}

static unsigned char run_record(void)
{
    unsigned int data_bytes = bytes_for_bits(data_length);
    switch (next_stream_byte()) {
    case XCOMPLETE:
        return failure_flag ? BOARD_STATUS_FAILED : BOARD_STATUS_PASSED;
    case XTDOMASK:
        load_vector(&mask_vector, data_bytes);
        break;
    case XSIR:
        instruction_scan();
        break;
    case XSDR:
        load_vector(&tdi_vector, data_bytes);
        expected_vector.length = 0;
        scan_dr();
        break;
    case XRUNTEST:
        run_test_count = next_stream_byte() << 8;
        run_test_count |= next_stream_byte();
        break;
    case XREPEAT:
        repeat_count = next_stream_byte();
        break;
    case XSDRSIZE:
        read_data_length();
        break;
    case XSDRTDO:
        load_vector(&tdi_vector, data_bytes);
        load_vector(&expected_vector, data_bytes);
        scan_dr();
        break;
    default:
        break;
    }
    return 0;
}

void player_reset(void)
{
    status_sent_flag = 0;
    read_index = BYTECODE_PACKET_BYTES;
    failure_flag = 0;
    jtag_walk(WALK_RESET);
    jtag_walk(WALK_RESET_TO_IDLE);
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
