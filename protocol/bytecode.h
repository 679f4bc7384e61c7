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

/* Record opcodes (the only eight a stream ever contains). */
#define XCOMPLETE 0x00 /* end of stream; the player answers with its status */
#define XTDOMASK  0x01 /* N bytes: TDO compare mask */
#define XSIR      0x02 /* 1 byte length L in bits, then the instruction byte */
#define XSDR      0x03 /* N bytes: TDI data */
#define XRUNTEST  0x04 /* 2 bytes: SVF run count / 16, big-endian */
#define XREPEAT   0x07 /* 1 byte: repeat count */
#define XSDRSIZE  0x08 /* 4 bytes: data-scan length in bits, big-endian */
#define XSDRTDO   0x09 /* N bytes TDI data, then N bytes expected TDO */

/* The player holds at most this many bytes (96 bits) per data operand and
 * per instruction. */
#define BYTECODE_MAX_VECTOR_BYTES 12

/* The stream travels in bulk packets of this many bytes. */
#define BYTECODE_PACKET_BYTES 64

#endif /* KODRIK_PROTOCOL_BYTECODE_H */
