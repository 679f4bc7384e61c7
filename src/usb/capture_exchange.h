// Plays a stream that captures (svf/capture_stream.h) on the open board and
// gathers what the chip shifted out, with one thread and blocking transfers.
#ifndef KODRIK_USB_CAPTURE_EXCHANGE_H
#define KODRIK_USB_CAPTURE_EXCHANGE_H

#include "stage_result.h"
#include "svf/capture_stream.h"
#include "usb/bytecode_upload.h"

namespace kodrik {

struct [[nodiscard]] exchange_result {
  // Failed with "The board sent back no capture.\n" when a capture read
  // failed or the captures did not fill the length the stream gathers.
  stage_result stage;
  // The player's status said that every record was played.
  bool passed;
};

// Sends the stream plus one further packet, reading the capture packets as
// the stream's XFLUSHes are played, then the status, and closes
// device_handle. `captured` receives stream.captured bytes; it must hold
// capture_stream_captured_bytes.
exchange_result exchange_capture_stream(const capture_stream& stream, unsigned char* captured,
                                        upload_progress progress);

// The whole session of an operation that hears the chip: the firmware
// bootstrap on board `board` as for a write, then the exchange. Fails with
// "Can't open Quorvanel USB.\n" when the bootstrap fails, or as above.
exchange_result hear_chip(int board, const capture_stream& stream, unsigned char* captured,
                          upload_progress progress);

}  // namespace kodrik

#endif
