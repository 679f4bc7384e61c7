/*
 * Picks the stages for the chosen write. An SVF input goes straight to the standard compiler.
 * Otherwise a translator writes svf_name, and a compiler reads it back against the content check
 * the translator recorded.
 */
#include "app/translation.h"

#include "file_safety.h"
#include "jedec/fast_svf_writer.h"
#include "jedec/svf_writer.h"
#include "svf/standard_svf_compiler.h"
#include "svf/svf_compiler.h"

namespace kodrik {

stage_result translate_input(const options& chosen, const char* svf_name,
                             const char* bytecode_name) {
  // SVF wins over --fast, which is then ignored.
  if (chosen.input == input_kind::svf) return standard_svf_to_bytecode(chosen.file, bytecode_name);
  // The compiler reads back what the translator wrote, and nothing else.
  content_check svf_written;
  if (chosen.fast) {
    stage_result result = jed_to_fast_svf(chosen.file, svf_name, &svf_written);
    if (result.failed) return result;
    return standard_svf_to_bytecode(svf_name, bytecode_name, &svf_written);
  }
  stage_result result = jed_to_svf(chosen.file, svf_name, &svf_written);
  if (result.failed) return result;
  return svf_to_bytecode(svf_name, bytecode_name, &svf_written);
}

}  // namespace kodrik
