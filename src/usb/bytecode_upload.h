// The last stage of a run: streams the byte-code file to the board's player,
// reads the player's status packet and prints the verdict.
#ifndef KODRIK_USB_BYTECODE_UPLOAD_H
#define KODRIK_USB_BYTECODE_UPLOAD_H

#include "protocol/board_usb.h"

constexpr int status_length = 64;
constexpr unsigned data_pipe = BOARD_STREAM_PIPE;
constexpr unsigned status_pipe = BOARD_STATUS_PIPE;

// The player's status packet; only its first byte is looked at.
extern unsigned char status_buffer[status_length];

// Reads the byte-code file into bytecode_buffer, sends it plus 64 further
// bytes on the data pipe in 64-byte transfers, reads the status, closes
// device_handle and prints "CPLD write complete." or "****** ERR *******".
// A file that cannot be opened or is longer than the read limit ends the
// process with "Can't open <path> file." and exit status -1; nothing is sent.
void upload_bytecode(const char* path);

#endif
