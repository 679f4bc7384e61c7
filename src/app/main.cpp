// kodrik: writes a JEDEC fuse map into the XC9572XL on the USB board.
//
// Every stage runs once, in order. The stages only return what happened; this
// file alone prints their messages, the upload's progress and the verdict, and
// chooses the exit status: -1 when a stage failed, 0 after either verdict.
#include <cstdio>
#include <cstdlib>

#include "app/board_backends.h"
#include "app/file_names.h"
#include "firmware_image.h"
#include "protocol/board_usb.h"
#include "jedec/svf_writer.h"
#include "stage_result.h"
#include "svf/bytecode_buffer.h"
#include "svf/svf_compiler.h"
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

  register_board_backends(argc == 2 ? argv[1] : nullptr);
  std::printf("kodrik 1.0 - XC9572XL CPLD writer\n");
  if (argc != 2) {
    std::printf("Useage: kodrik file.jed\n");
    std::exit(-1);
  }

  char base_name[file_name_size];
  char svf_name[file_name_size];
  char bytecode_name[file_name_size];
  if (derive_file_names(argv[1], base_name, svf_name, bytecode_name) != 0) {
    std::printf("File name too long: at most 127 characters, 122 before the first dot.\n");
    std::exit(-1);
  }
  exit_if_failed(check_output_names(argv[1], svf_name, bytecode_name));

  if (ensure_firmware(0, &device_handle, firmware_image, board_manufacturer_text,
                      board_kept_product_text) != 0) {
    std::printf("Can't open Quorvanel USB.\n");
    std::exit(-1);
  }
  // What is sent must be what this run made: each file read back is held to
  // the bytes written into it.
  content_check svf_written;
  exit_if_failed(jed_to_svf(argv[1], svf_name, &svf_written));
  exit_if_failed(svf_to_bytecode(svf_name, bytecode_name, &svf_written));
  const content_check stream_made = content_check_of(bytecode_buffer, std::size_t(bytecode_length));
  const upload_result upload = upload_bytecode(bytecode_name, show_upload_progress, &stream_made);
  exit_if_failed(upload.stage);
  std::printf(upload.write_complete ? "CPLD write complete.\n" : "****** ERR *******\n");
  return 0;
}
