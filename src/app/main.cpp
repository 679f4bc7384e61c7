// kodrik: writes a JEDEC fuse map into the XC9572XL on the USB board.
//
// Every stage runs once, in order; a stage that fails prints its message and
// ends the process with exit status -1.
#include <cstdio>
#include <cstdlib>

#include "app/file_names.h"
#include "firmware_image.h"
#include "protocol/board_usb.h"
#include "jedec/svf_writer.h"
#include "svf/svf_compiler.h"
#include "usb/bytecode_upload.h"
#include "usb/driver_ops.h"
#include "usb/firmware_bootstrap.h"

int main(int argc, char** argv) {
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
    if (names_an_output(argv[1], svf_name, bytecode_name)) {
        std::printf("%s would be overwritten by its own output.\n", argv[1]);
        std::exit(-1);
    }

    if (ensure_firmware(0, &device_handle, firmware_image, board_manufacturer_text,
                        board_kept_product_text) != 0) {
        std::printf("Can't open Quorvanel USB.\n");
        std::exit(-1);
    }
    jed_to_svf(argv[1], svf_name);
    svf_to_bytecode(svf_name, bytecode_name);
    upload_bytecode(bytecode_name);
    return 0;
}
