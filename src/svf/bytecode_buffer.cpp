#include "svf/bytecode_buffer.h"

namespace kodrik {

unsigned char bytecode_buffer[bytecode_buffer_size];
std::int32_t bytecode_length;

}  // namespace kodrik
