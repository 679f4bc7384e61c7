// kodrik: writes a JEDEC fuse map (or plays an SVF file) into the XC9572XL on
// the USB board, and lists the boards it can reach.
//
// The stages only return what happened; this file alone prints their
// messages, the upload's progress and the verdict, and chooses the exit
// status: 0 done, 1 when the chip said no (the write's failure verdict), -1
// for a setup problem (usage, no board, bad input, files).
#include <cstdio>
#include <cstdlib>

#include "app/board_backends.h"
#include "app/chip_operations.h"
#include "app/file_names.h"
#include "app/options.h"
#include "app/progress.h"
#include "app/translation.h"
#include "firmware_image.h"
#include "protocol/board_usb.h"
#include "stage_result.h"
#include "file_safety.h"
#include "svf/bytecode_buffer.h"
#include "usb/board_listing.h"
#include "usb/bytecode_upload.h"
#include "usb/driver_ops.h"
#include "usb/firmware_bootstrap.h"

namespace kodrik {

namespace {

// A failed stage ends the run with its message, as soon as it fails.
void exit_if_failed(const stage_result& result) {
  if (!result.failed) return;
  std::fputs(result.message, stdout);
  std::exit(-1);
}

// The write's heading, then a dot per packet.
void show_upload_progress(upload_event event) {
  if (event == upload_event::sending)
    std::printf("Write start.\n");
  else
    show_packet_dots(event);
}

// Every option from the table, so that the help cannot leave one out.
void print_help() {
  std::printf("Usage: kodrik [--board N] [--fast] file.jed\n");
  std::printf(
      "       kodrik [--board N] --detect | --verify FILE | --read FILE | --erase |"
      " --blank-check\n");
  std::printf("       kodrik --list | --help | --version\n");
  for (const option_row& row : option_table) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%s%s", row.name, row.value_name ? " " : "",
                  row.value_name ? row.value_name : "");
    std::printf("  %-15s %s\n", name, row.help);
  }
  std::printf("Exit status: 0 done, 1 the chip said no, 255 a setup problem.\n");
}

const char* firmware_text(board_firmware firmware) {
  switch (firmware) {
    case board_firmware::kept:
      return "firmware kodrik uses as it is";
    case board_firmware::kodrik:
      return "kodrik firmware";
    case board_firmware::other:
      return "other firmware, which a write replaces";
    case board_firmware::silent:
      break;
  }
  return "no string descriptors, not usable";
}

void print_boards(const board_listing& listing) {
  if (listing.count == 0) std::printf("No board found.\n");
  for (int index = 0; index < listing.count; ++index) {
    const listed_board& board = listing.boards[static_cast<std::size_t>(index)];
    std::printf("Board %d: %s", index, firmware_text(board.firmware));
    if (board.firmware != board_firmware::silent)
      std::printf(" (%s %s)", board.manufacturer.data(), board.product.data());
    std::printf("\n");
  }
}

}  // namespace

}  // namespace kodrik

int main(int argc, char** argv) {
  using namespace kodrik;

  std::printf("kodrik 1.0 - XC9572XL CPLD writer\n");
  const parse_result parsed = parse_options(argc, argv);
  if (parsed.status == parse_status::usage) {
    std::printf("Useage: kodrik file.jed\n");
    std::exit(-1);
  }
  if (parsed.status == parse_status::error) {
    std::fputs(parsed.message.data(), stdout);
    std::exit(-1);
  }
  // The design's path lets the virtual board refuse a chip file that is it;
  // --list has none.
  register_board_backends(parsed.chosen.file);
  switch (parsed.chosen.what) {
    case operation::help:
      print_help();
      return 0;
    case operation::version:
      return 0;  // the banner is the version line
    case operation::list:
      print_boards(look_at_boards());
      return 0;
    case operation::detect:
    case operation::verify:
    case operation::read:
    case operation::erase:
    case operation::blank_check:
      return run_chip_operation(parsed.chosen);
    case operation::write:
      break;
  }
  const options& chosen = parsed.chosen;

  char base_name[file_name_size];
  char svf_name[file_name_size];
  char bytecode_name[file_name_size];
  if (derive_file_names(chosen.file, base_name, svf_name, bytecode_name) != 0) {
    std::printf("File name too long: at most 127 characters, 122 before the first dot.\n");
    std::exit(-1);
  }
  // An SVF input is read, never written: only the byte-code file is made.
  exit_if_failed(chosen.input == input_kind::svf
                     ? check_output_path(bytecode_name, chosen.file)
                     : check_output_names(chosen.file, svf_name, bytecode_name));

  if (ensure_firmware(chosen.board, &device_handle, firmware_image, board_manufacturer_text,
                      board_kept_product_text) != 0) {
    std::printf("Can't open Quorvanel USB.\n");
    std::exit(-1);
  }
  exit_if_failed(translate_input(chosen, svf_name, bytecode_name));
  // What is sent must be what this run made: the byte-code file read back is
  // held to the stream the compiler built.
  const content_check stream_made = content_check_of(bytecode_buffer, std::size_t(bytecode_length));
  const upload_result upload = upload_bytecode(bytecode_name, show_upload_progress, &stream_made);
  exit_if_failed(upload.stage);
  // A board that cannot keep what was written must not leave a verdict.
  if (const char* problem = finish_board_backend()) {
    std::fputs(problem, stdout);
    std::exit(-1);
  }
  std::printf(upload.write_complete ? "CPLD write complete.\n" : "****** ERR *******\n");
  return upload.write_complete ? 0 : 1;
}
