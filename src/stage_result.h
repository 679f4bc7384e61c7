// How a host stage reports that it failed, and in what words.
//
// The translator, the compiler and the upload are called many times in one
// process (by tests, benchmarks and every operation built on them), so none of
// them may print or end the process: each returns one of these, and main alone
// prints the message and chooses the exit status. It sits above jedec/, svf/
// and usb/ because all three report the same way and none of them should
// depend on another for it.
//
// The message is a fixed-size buffer, not a string, so that reporting a
// failure allocates nothing; [[nodiscard]] makes a dropped failure a compile
// error in the warnings-as-errors build.
#ifndef KODRIK_STAGE_RESULT_H
#define KODRIK_STAGE_RESULT_H

namespace kodrik {

// Holds "Can't write <path> file.\n" for any path main passes (at most 127
// characters); a longer path is cut, never written past the buffer.
constexpr int stage_message_size = 256;

struct [[nodiscard]] stage_result {
  bool failed;
  // The complete text to print, newline included; "" when nothing failed.
  char message[stage_message_size];
};

inline stage_result stage_done() { return stage_result{}; }

// A failure whose message is `format` filled in as printf does.
[[gnu::format(printf, 1, 2)]] stage_result stage_failure(const char* format, ...);

}  // namespace kodrik

#endif
