/*
 * Byte-code stream record opcodes and the limits shared by the host compiler
 * and the firmware player. Plain C so that both SDCC and C++17 include it;
 * this header is the one definition of these values.
 *
 * A stream is a sequence of records, each an opcode byte followed by its
 * operands; multi-byte integers are big-endian.
 */
#ifndef KODRIK_PROTOCOL_BYTECODE_H
#define KODRIK_PROTOCOL_BYTECODE_H

/* Record opcodes of every stream. The system's own write streams contain
 * these eight and no others. */
#define XCOMPLETE 0x00 /* end of stream; the player answers with its status */
#define XTDOMASK  0x01 /* N bytes: TDO compare mask */
#define XSIR      0x02 /* 1 byte length L in bits, then the instruction byte */
#define XSDR      0x03 /* N bytes: TDI data */
#define XRUNTEST  0x04 /* 2 bytes: SVF run count / 16, big-endian */
#define XREPEAT   0x07 /* 1 byte: repeat count */
#define XSDRSIZE  0x08 /* 4 bytes: data-scan length in bits, big-endian */
#define XSDRTDO   0x09 /* N bytes TDI data, then N bytes expected TDO */

/* Records of streams with standard SVF timing (kodrik --fast, SVF files of
 * other tools); never in the system's own write streams. A RUNTEST there
 * waits where it stands, after the scan before it. Every record still
 * begins and ends with the TAP in Run-Test/Idle. */
#define XSTATE 0x12 /* 1 byte: XSTATE_RESET or XSTATE_IDLE */
#define XWAIT  0x17 /* 2 bytes: stay in Run-Test/Idle that many wait units */
#define XSIRTDO                                                                                    \
    0x20 /* 1 byte length L, then ceil(L/8) bytes each of TDI,                                     \
            expected TDO and TDO mask; checked once, no retry */

/* Records that send what the chip shifts out back to the host (detect,
 * verify, read back). The captured bytes gather in the player's capture
 * packet, in the order of the records, each scan's bytes in stream order
 * (first byte most significant, as the operands are written); XFLUSH sends
 * the packet on the capture pipe and empties it. The host's stream never
 * gathers more than BYTECODE_CAPTURE_BYTES before an XFLUSH; a capture that
 * would not fit is dropped and the status becomes failed, as does one whose
 * operand is longer than the player holds (read past, nothing gathered).
 * After a failure XSDRCAP is skipped as every data scan is and gathers that
 * many zero bytes, so the packets keep the sizes the host expects; XSIRCAP
 * still plays, as XSIR does. The player plays a stream packet only once the
 * next one has arrived, so the host reads the packet of an XFLUSH after
 * sending the stream packet that follows the one holding it. */
#define XSDRCAP   0x21 /* N bytes TDI (N from XSDRSIZE): data scan, TDO kept */
#define XSIRCAP   0x22 /* 1 byte length L, then ceil(L/8) TDI bytes:
                          instruction scan, the ceil(L/8) TDO bytes kept */
#define XFLUSH    0x23 /* no operand: send the capture packet (0 to 64
                          bytes; waits until the capture pipe is free) */
/* 0x24-0x2F are kept for further records of this kind. */

/* The player gathers at most this many captured bytes between XFLUSHes. */
#define BYTECODE_CAPTURE_BYTES 64

/* XSTATE operands. RESET walks to Test-Logic-Reset (five TCK with TMS high)
 * and on to Run-Test/Idle (one TCK with TMS low); IDLE changes nothing. */
#define XSTATE_RESET 0
#define XSTATE_IDLE  1

/* The player's wait unit (XRUNTEST, XWAIT) lasts at least this long. A host
 * turning a time into units divides by it and rounds up, so that no wait is
 * ever shorter than asked. */
#define BYTECODE_WAIT_UNIT_MIN_NS 16000

/* From the TCK edge that enters Run-Test/Idle after a scan or a TAP reset to
 * the edge that leaves it for the next record, the player spends at least
 * this long even when it waits nothing, and the edge that leaves is a clock
 * in Run-Test/Idle. A wait no longer than this needs no record. */
#define BYTECODE_RUN_TEST_IDLE_MIN_NS 3000

/* The player holds at most this many bytes (96 bits) per data operand and
 * per instruction. */
#define BYTECODE_MAX_VECTOR_BYTES 12

/* The stream travels in bulk packets of this many bytes. */
#define BYTECODE_PACKET_BYTES 64

#endif /* KODRIK_PROTOCOL_BYTECODE_H */
