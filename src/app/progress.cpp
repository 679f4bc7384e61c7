/*
 * Prints a flushed dot per sent packet and a newline after the last, and nothing when sending
 * starts.
 */
#include "app/progress.h"

#include <cstdio>

namespace kodrik {

void show_packet_dots(upload_event event) {
  switch (event) {
    case upload_event::sending:
      break;
    case upload_event::packet_sent:
      std::printf(".");
      std::fflush(stdout);
      break;
    case upload_event::all_sent:
      std::printf("\n");
      break;
  }
}

}  // namespace kodrik
