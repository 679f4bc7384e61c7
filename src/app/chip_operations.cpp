/*
 * Runs the board operations other than write. Each one builds its capture stream into the shared
 * session, plays it through hear, reads the identity and status from the captured bytes, and
 * prints a verdict. read_chip is the common read of every ISP word, used by verify, by read and by
 * the second session of a blank check that did not pass.
 */
#include "app/chip_operations.h"
#include "app/progress.h"

#include <cstdio>

#include "app/board_backends.h"
#include "file_safety.h"
#include "jedec/design_words.h"
#include "jedec/jedec_writer.h"
#include "svf/chip_streams.h"
#include "usb/capture_exchange.h"

namespace kodrik {

namespace {

// The three exit statuses are 0, 1 and -1.
constexpr int exit_done = 0;
constexpr int exit_chip_said_no = 1;
constexpr int exit_setup_problem = -1;
// verify prints at most this many differing words, then a count of the rest.
constexpr int mismatches_listed = 20;

// What a session left: its captures, and whether it gave the run a verdict.
struct heard_chip {
  capture_stream stream;
  // Filled by hear_chip, then read by identity_of and the status functions.
  unsigned char captured[capture_stream_captured_bytes];
  int exit_status;  // exit_done when the captures can be read
};

// Progress callback for sessions that print nothing while they run.
void no_progress(upload_event) {}

// Runs the stream; prints the problem and sets a setup failure when the
// session or the board fails.
void hear(int board, heard_chip* heard, upload_progress progress) {
  const exchange_result result = hear_chip(board, heard->stream, heard->captured, progress);
  heard->exit_status = exit_done;
  // finish_board_backend runs after every session, failed or not, so the board saves what it
  // keeps. A session failure's message is printed in preference to the board's.
  const char* board_problem = finish_board_backend();
  if (result.stage.failed || board_problem != nullptr) {
    std::fputs(result.stage.failed ? result.stage.message : board_problem, stdout);
    heard->exit_status = exit_setup_problem;
  } else if (!result.passed) {
    std::printf("The board did not play the whole stream.\n");
    heard->exit_status = exit_setup_problem;
  }
}

void show_idcode(const chip_identity& identity) {
  const char* name = device_name(identity.idcode);
  // The top 4 bits of the IDCODE are printed as the version: 0x1xxxxxxx gives version 1.
  std::printf("IDCODE %08X: %s, version %u\n", unsigned(identity.idcode),
              name != nullptr ? name : "unknown", unsigned(identity.idcode >> 28));
}

// Prints the IDCODE and what it names; true when it is an XC9572XL.
bool show_identity(const chip_identity& identity) {
  show_idcode(identity);
  if (is_xc9572xl(identity.idcode)) return true;
  std::printf("No XC9572XL answers.\n");
  return false;
}

// Counts the words that are not zero.
int programmed_words(const isp_words& words) {
  int count = 0;
  for (std::uint32_t word : words) count += word != 0;
  return count;
}

// A read of the whole array; exit_done with `words` filled, or the status
// the run ends with after saying why.
int read_chip(int board, heard_chip* heard, isp_words* words) {
  build_read_stream(&heard->stream);
  hear(board, heard, show_packet_dots);
  if (heard->exit_status != exit_done) return heard->exit_status;
  const chip_identity identity = identity_of(heard->captured);
  // The comma operator prints the IDCODE and the refusal, then returns 1.
  if (!is_xc9572xl(identity.idcode)) return show_identity(identity), exit_chip_said_no;
  // Tested before the words are decoded, so a protected chip is reported as protected, not as an
  // incomplete read.
  if (read_protected(identity)) {
    std::printf("The chip is read-protected: its words cannot be read.\n");
    return exit_chip_said_no;
  }
  if (!words_of_read(heard->captured, words)) {
    std::printf("The chip's read-back was not complete.\n");
    return exit_chip_said_no;
  }
  return exit_done;
}

// One static session is shared by every operation. report_blank_check reuses it for a second read,
// overwriting the first captures after their status has already been taken.
heard_chip session;  // large: kept out of the stack

// Unlike the other operations, detect prints any IDCODE, plus the protect bits whenever
// device_name knows the chip.
int run_detect(const options& chosen) {
  build_detect_stream(&session.stream);
  hear(chosen.board, &session, no_progress);
  if (session.exit_status != exit_done) return session.exit_status;
  const chip_identity identity = identity_of(session.captured);
  show_idcode(identity);
  // The protect bits of the instruction capture mean that only in this family.
  if (device_name(identity.idcode) != nullptr)
    std::printf("Write-protect: %s. Read-protect: %s.\n", write_protected(identity) ? "on" : "off",
                read_protected(identity) ? "on" : "off");
  if (is_xc9572xl(identity.idcode)) return exit_done;
  std::printf("No XC9572XL answers.\n");
  return exit_chip_said_no;
}

int run_verify(const options& chosen) {
  isp_words design{};
  // The design file is read first, so a bad file fails before the board is touched.
  const stage_result read_design = read_design_words(chosen.file, &design);
  if (read_design.failed) {
    std::fputs(read_design.message, stdout);
    return exit_setup_problem;
  }
  isp_words chip{};
  const int status = read_chip(chosen.board, &session, &chip);
  if (status != exit_done) return status;
  int differing = 0;
  for (int index = 0; index < isp_word_count; ++index) {
    const std::size_t at = std::size_t(index);
    if (chip[at] == design[at]) continue;
    // Example: 25 differing words print 20 lines, then "... and 5 more differing words."
    if (++differing <= mismatches_listed)
      std::printf("Word %03X: expected %08X, read %08X\n", isp_address(index), unsigned(design[at]),
                  unsigned(chip[at]));
  }
  if (differing == 0) {
    std::printf("verify OK\n");
    return exit_done;
  }
  if (differing > mismatches_listed)
    std::printf("... and %d more differing words.\n", differing - mismatches_listed);
  std::printf("verify failed: %d of %d words differ.\n", differing, isp_word_count);
  return exit_chip_said_no;
}

int run_read(const options& chosen) {
  // Refused before the board is touched, as a write's outputs are.
  const stage_result writable = check_output_path(chosen.file, nullptr);
  if (writable.failed) {
    std::fputs(writable.message, stdout);
    return exit_setup_problem;
  }
  isp_words chip{};
  const int status = read_chip(chosen.board, &session, &chip);
  if (status != exit_done) return status;
  // This write_jedec_file takes the ISP words and returns a stage_result.
  const stage_result written = write_jedec_file(chosen.file, chip);
  if (written.failed) {
    std::fputs(written.message, stdout);
    return exit_setup_problem;
  }
  std::printf("Read back into %s: %d programmed words.\n", chosen.file, programmed_words(chip));
  return exit_done;
}

// Says what a blank check found; a programmed chip's words are counted by a
// read in a second session, since a blank chip should not pay for one.
int report_blank_check(int board, isp_status status) {
  if (status == isp_status::done) {
    std::printf("The chip is blank.\n");
    return exit_done;
  }
  // Any status other than done or refused means programmed, so a second session reads the chip to
  // count its programmed words.
  if (status == isp_status::refused) {
    std::printf("The chip refused the blank check.\n");
    return exit_chip_said_no;
  }
  isp_words chip{};
  const int read = read_chip(board, &session, &chip);
  if (read != exit_done) return read;
  std::printf("The chip is not blank: %d programmed words.\n", programmed_words(chip));
  return exit_chip_said_no;
}

int run_erase(const options& chosen) {
  build_erase_stream(&session.stream);
  hear(chosen.board, &session, show_packet_dots);
  if (session.exit_status != exit_done) return session.exit_status;
  const chip_identity identity = identity_of(session.captured);
  if (!is_xc9572xl(identity.idcode)) return show_identity(identity), exit_chip_said_no;
  // A write-protect bit in the identity and a refused erase status both report write protection.
  // Only after those is an incomplete erase reported.
  if (write_protected(identity) || erase_status_of(session.captured) == isp_status::refused) {
    std::printf("The chip is write-protected: it refused the erase.\n");
    return exit_chip_said_no;
  }
  if (erase_status_of(session.captured) != isp_status::done) {
    std::printf("The erase did not complete.\n");
    return exit_chip_said_no;
  }
  std::printf("Erase complete.\n");
  // The erase session's own captures carry the blank status, so a blank chip needs no further
  // session.
  return report_blank_check(chosen.board, erased_blank_status_of(session.captured));
}

int run_blank_check(const options& chosen) {
  build_blank_check_stream(&session.stream);
  hear(chosen.board, &session, no_progress);
  if (session.exit_status != exit_done) return session.exit_status;
  const chip_identity identity = identity_of(session.captured);
  if (!is_xc9572xl(identity.idcode)) return show_identity(identity), exit_chip_said_no;
  return report_blank_check(chosen.board, blank_status_of(session.captured));
}

}  // namespace

// write, list, help and version are handled by main; reaching here with one of them gives a setup
// problem.
int run_chip_operation(const options& chosen) {
  switch (chosen.what) {
    case operation::detect:
      return run_detect(chosen);
    case operation::verify:
      return run_verify(chosen);
    case operation::read:
      return run_read(chosen);
    case operation::erase:
      return run_erase(chosen);
    case operation::blank_check:
      return run_blank_check(chosen);
    case operation::write:
    case operation::list:
    case operation::help:
    case operation::version:
      break;
  }
  return exit_setup_problem;
}

}  // namespace kodrik
