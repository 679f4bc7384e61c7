/*
 * How the host finds and talks to the board over USB: the ids it answers
 * under, the controller's own RAM-write request, the pipes and endpoints
 * that carry the byte-code stream and the verdict, the verdict bytes, the
 * texts of string descriptors 1 and 2, and the shape of the firmware image.
 * Plain C so that the SDCC firmware and the C++ host read the same values.
 */
#ifndef KODRIK_PROTOCOL_BOARD_USB_H
#define KODRIK_PROTOCOL_BOARD_USB_H

/* The controller maker's vendor id, under which both products appear. */
#define BOARD_VENDOR_ID 0x0547
/* The bare controller before any firmware runs (the core's default device). */
#define BOARD_BARE_PRODUCT_ID 0x2131
/* The controller once our firmware has taken over. */
#define BOARD_FIRMWARE_PRODUCT_ID 0x1002

/* Vendor request the controller core answers itself, whatever firmware runs:
 * writes (or reads) its RAM and CPUCS at the address in wValue. */
#define BOARD_REQUEST_RAM_WRITE 0xA0

/* The driver numbers the endpoints of interface 0 from 0 in descriptor
 * order: OUT 1-7, then IN 1-7. So pipe 1 is EP2 OUT and pipe 7 is EP1 IN. */
#define BOARD_STREAM_PIPE     1    /* the byte-code stream */
#define BOARD_STATUS_PIPE     7    /* the player's status packet */
#define BOARD_STREAM_ENDPOINT 0x02 /* EP2 OUT */
#define BOARD_STATUS_ENDPOINT 0x81 /* EP1 IN */
/* What capture records gather (XSDRCAP, XSIRCAP) leaves on this bulk pipe,
 * one packet per XFLUSH. Pipes 7-13 are EP1-EP7 IN, so pipe 8 is EP2 IN. */
#define BOARD_CAPTURE_PIPE     8
#define BOARD_CAPTURE_ENDPOINT 0x82 /* EP2 IN */
/* Bulk and interrupt endpoints of the one interface: numbers 1 to 7, each
 * OUT and IN. */
#define BOARD_LAST_ENDPOINT  7
#define BOARD_ENDPOINT_COUNT 14

/* After a load the firmware drops off the bus at once and stays off this
 * long before it attaches again, so that the host sees the board leave and
 * comes back to a fresh enumeration. The host times its first look by it. */
#define BOARD_DISCONNECT_PAUSE_MS 1500

/* First byte of the status packet the player sends after the end record. */
#define BOARD_STATUS_PASSED 1 /* every TDO check matched */
#define BOARD_STATUS_FAILED 2 /* a check failed or an operand was too long */

/* String descriptors 1 and 2. Our firmware reports WRFW and V100; the host
 * keeps a running firmware only when it reads WRFW and XXXX, so it loads its
 * own image on every run. Each text is four characters, listed as characters
 * because the firmware's descriptor table needs them one by one (SDCC takes
 * no character of a string literal as a constant). */
#define BOARD_TEXT_CHARS         4
#define BOARD_MANUFACTURER_CHARS 'W', 'R', 'F', 'W'
#define BOARD_PRODUCT_CHARS      'V', '1', '0', '0'
#define BOARD_KEPT_PRODUCT_CHARS 'X', 'X', 'X', 'X'

/* The firmware image: 8051 code memory from address 0, loaded whole into
 * the controller's RAM; bytes no part of the program uses hold the fill. */
#define BOARD_IMAGE_BYTES 4096
#define BOARD_IMAGE_FILL  0xAA

#ifdef __cplusplus
/* The same texts as C strings, for the host. */
inline constexpr char board_manufacturer_text[] = {BOARD_MANUFACTURER_CHARS, '\0'};
inline constexpr char board_product_text[] = {BOARD_PRODUCT_CHARS, '\0'};
inline constexpr char board_kept_product_text[] = {BOARD_KEPT_PRODUCT_CHARS, '\0'};
#endif

#endif /* KODRIK_PROTOCOL_BOARD_USB_H */
