// kodrik: writes a JEDEC fuse map (or plays an SVF file) into the XC9572XL on
// the USB board.
//
// Every stage runs once, in order. The stages only return what happened; this
// file alone prints their messages, the upload's progress and the verdict, and
// chooses the exit status: -1 when a stage failed, 0 after either verdict.
#include <cstdio>
#include <cstdlib>

#include "app/board_backends.h"
#include "app/file_names.h"
#include "app/run_options.h"
#include "firmware_image.h"
#include "protocol/board_usb.h"
#include "stage_result.h"
#include "file_safety.h"
#include "svf/bytecode_buffer.h"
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

// One dot per packet, flushed at once: the dots show the pace at which the
// board takes the stream.
void show_upload_progress(upload_event event) {
  switch (event) {
    case upload_event::sending:
      std::printf("Write start.\n");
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

}  // namespace

}  // namespace kodrik

int main(int argc, char** argv) {
  using namespace kodrik;

  std::printf("kodrik 1.0 - XC9572XL CPLD writer\n");
  run_options options;
  if (parse_run_options(argc, argv, &options) != 0) {
    std::printf("Useage: kodrik file.jed\n");
    std::exit(-1);
  }
  register_board_backends(options.input);

  char base_name[file_name_size];
  char svf_name[file_name_size];
  char bytecode_name[file_name_size];
  if (derive_file_names(options.input, base_name, svf_name, bytecode_name) != 0) {
    std::printf("File name too long: at most 127 characters, 122 before the first dot.\n");
    std::exit(-1);
  }
  // An SVF input is read, never written: only the byte-code file is made.
  exit_if_failed(options.mode == input_mode::svf
                     ? check_output_path(bytecode_name, options.input)
                     : check_output_names(options.input, svf_name, bytecode_name));

  if (ensure_firmware(0, &device_handle, firmware_image, board_manufacturer_text,
                      board_kept_product_text) != 0) {
    std::printf("Can't open Quorvanel USB.\n");
    std::exit(-1);
  }
  exit_if_failed(translate_input(options, svf_name, bytecode_name));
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
  return 0;
}
