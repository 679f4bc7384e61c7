#include "app/board_backends.h"

#include "platform/board_backend.h"
#include "virtual_board_backend.h"

namespace kodrik {

void register_board_backends() {
  register_board_backend("virtual", virtual_board_from_environment);
}

}  // namespace kodrik
