// The dots that show a stream going to the board, one per packet.
#ifndef KODRIK_APP_PROGRESS_H
#define KODRIK_APP_PROGRESS_H

#include "usb/bytecode_upload.h"

namespace kodrik {

// A dot for each packet as it goes, flushed at once so that the dots show the
// pace at which the board takes the stream; the line ends after the last.
void show_packet_dots(upload_event event);

}  // namespace kodrik

#endif
