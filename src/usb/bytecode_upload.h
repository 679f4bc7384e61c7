// The last stage of a run: streams the byte-code file to the board's player
// and reads the player's status packet, whose verdict the caller prints.
#ifndef KODRIK_USB_BYTECODE_UPLOAD_H
#define KODRIK_USB_BYTECODE_UPLOAD_H

#include "file_safety.h"
#include "protocol/board_usb.h"
#include "stage_result.h"

namespace kodrik {

constexpr int status_length = 64;
constexpr unsigned data_pipe = BOARD_STREAM_PIPE;
constexpr unsigned status_pipe = BOARD_STATUS_PIPE;

// The player's status packet; only its first byte is looked at.
extern unsigned char status_buffer[status_length];

// The moments of a sending that a user watches: the file was read and the
// first packet goes next; a packet went out and another follows; the last
// packet went out and the status read follows.
enum class upload_event { sending, packet_sent, all_sent };
// Called at each event as it happens, so that progress shows at the pace the
// board takes the stream.
using upload_progress = void (*)(upload_event event);

struct [[nodiscard]] upload_result {
  // Failed with "Can't open <path> file.\n" when the file cannot be read or
  // is longer than the read limit, with the messages of open_input_file, or
  // with "<path> is not what this run wrote: not sent.\n"; nothing was sent
  // then.
  stage_result stage;
  // The board's first status byte said that every check passed; false also
  // when no status packet came.
  bool write_complete;
};

// Reads the byte-code file into bytecode_buffer, sends it plus 64 further
// bytes on the data pipe in 64-byte transfers, reads the status and closes
// device_handle (also after a refused file). When `expected` is given, the
// file must hold exactly the stream it was taken from.
upload_result upload_bytecode(const char* path, upload_progress progress,
                              const content_check* expected = nullptr);

}  // namespace kodrik

#endif
