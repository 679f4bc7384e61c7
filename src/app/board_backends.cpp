#include "app/board_backends.h"

#include "platform/board_backend.h"
#include "platform/standin.h"
#include "virtual_board_backend.h"

namespace kodrik {

namespace {

// The factory is a plain function, so the design's path waits here for it.
const char* run_design_path = nullptr;

std::unique_ptr<board_backend> virtual_board_for_run(const char* chip_setting) {
  return virtual_board_from_environment(chip_setting, run_design_path);
}

}  // namespace

void register_board_backends(const char* design_path) {
  run_design_path = design_path;
  register_board_backend("virtual", virtual_board_for_run);
}

const char* finish_board_backend() { return standin_finish_board(); }

}  // namespace kodrik
