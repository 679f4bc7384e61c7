#include "jedec/svf_writer.h"

#include <cstdio>

#include "file_safety.h"
#include "jedec/jedec_reader.h"
#include "jedec/stage_file.h"
#include "jedec/svf_output.h"

namespace kodrik {

// Text exact to the byte: two comment lines end with a blank, and the order of
// HDR and TDR differs between groups.
const std::array<const char*, svf_preamble_lines> svf_preamble = {
    "TIR 0 ;",
    "HIR 0 ;",
    "TDR 0 ;",
    "HDR 0 ;",
    "// Validating chain...",
    "TIR 0 ;",
    "HIR 0 ;",
    "TDR 0 ;",
    "HDR 0 ;",
    "SIR 8 TDI (ff) SMASK (ff) TDO (01) MASK (e3) ;",
    "TIR 0 ;",
    "HIR 0 ;",
    "HDR 0 ;",
    "TDR 0 ;",
    "//Loading device with 'idcode' instruction.",
    "SIR 8 TDI (fe) ;",
    "SDR 32 TDI (00000000) SMASK (00000000) TDO (f9604093) MASK (0fffffff) ;",
    "//Check for Read/Write Protect.",
    "SIR 8 TDI (ff) TDO (01) ;",
    "//Loading device with 'ispen' instruction.",
    "SIR 8 TDI (e8) ;",
    "SDR 6 TDI (01) SMASK (00) ;",
    "// Loading device with a 'berase' instruction. ",
    "SIR 8 TDI (ed) ;",
    "SDR 18 TDI (03ffff) SMASK (03ffff) ;",
    "RUNTEST 300000 TCK;",
    "SDR 18 TDI (03ffff) TDO (03fffd) MASK (000003) ;",
    "// Loading device with a 'fpgm' instruction. ",
    "SIR 8 TDI (ea) SMASK (00) TDO (ff) MASK (00) ;",
};

const std::array<const char*, svf_verify_preamble_lines> svf_verify_preamble = {
    "//Loading device with 'ispen' instruction.",
    "SIR 8 TDI (e8) SMASK (ff) ;",
    "SDR 6 TDI (01) SMASK (00) ;",
    "// Loading device with a 'fvfy' instruction. ",
    "SIR 8 TDI (ee) ;",
};

const std::array<const char*, svf_postamble_lines> svf_postamble = {
    "//Loading device with 'bypass' instruction.",
    "SIR 8 TDI (ff) ;",
    "//Loading device with 'conld' instruction.",
    "SIR 8 TDI (f0) ;",
    "RUNTEST 100 TCK;",
    "//Loading device with 'bypass' instruction.",
    "SIR 8 TDI (ff) ;",
    "TIR 0 ;",
    "HIR 0 ;",
    "HDR 0 ;",
    "TDR 0 ;",
    "TIR 0 ;",
    "HIR 0 ;",
    "TDR 0 ;",
    "HDR 0 ;",
    "SIR 8 TDI (ff) ;",
    "SDR 1 TDI (00) SMASK (01) ;",
};

namespace {

template <std::size_t count>
void write_lines(svf_output& svf, const std::array<const char*, count>& lines) {
  for (const char* line : lines) emit(svf, "%s\n", line);
}

// Calls visit(layout, row, column, index) for every fuse line in file order:
// per row nine wide lines, then six narrow lines. Stops at the first line
// whose visit fails and returns that failure.
template <typename Visit>
stage_result for_each_fuse_line(Visit visit) {
  int index = 0;
  for (int row = 0; row < fuse_rows; ++row) {
    for (int column = 0; column < wide_columns; ++column) {
      stage_result result = visit(fuse_layout::wide, row, column, index++);
      if (result.failed) return result;
    }
    for (int column = 0; column < narrow_columns; ++column) {
      stage_result result = visit(fuse_layout::narrow, row, column, index++);
      if (result.failed) return result;
    }
  }
  return stage_done();
}

// One 50-bit scan per fuse line under 'fpgm'; the control bit is set on the
// last line of a row, and every row ends with the programming wait.
stage_result write_program_pass(FILE* jedec, svf_output& svf) {
  return for_each_fuse_line([&](fuse_layout layout, int row, int column, int index) {
    bool last_of_row = layout == fuse_layout::narrow && column == narrow_columns - 1;
    fuse_image image;
    stage_result result =
        read_fuse_image(jedec, layout, row, column, last_of_row ? '1' : '0', &image);
    if (result.failed) return result;
    if (index == 0)
      emit(svf, "SDR 50 TDI (%6.6x%s) SMASK (03ffffffffffff) ;\n", image.address, image.data);
    else
      emit(svf, "SDR 50 TDI (%6.6x%s) ;\n", image.address, image.data);
    if (last_of_row) emit(svf, "RUNTEST 20000 TCK;\n");
    return result;
  });
}

// Under 'fvfy' each scan shifts in the current line (control 1) and expects
// what the scan before it shifted in (control 0); a closing scan collects
// the last line's expectation.
stage_result write_verify_pass(FILE* jedec, svf_output& svf) {
  fuse_image previous{};
  fuse_image current{};
  auto verify_line = [&](fuse_layout layout, int row, int column, int index) {
    fuse_image current_under_0;
    stage_result line = read_fuse_images(jedec, layout, row, column, &current_under_0, &current);
    if (line.failed) return line;
    if (index == 0)
      emit(svf, "SDR 50 TDI (%6.6x%s) SMASK (03ffffffffffff) ;\n", current.address, current.data);
    else if (index == 1)
      emit(svf, "SDR 50 TDI (%6.6x%s) TDO (%6.6x%s) MASK (03ffffffffffff) ;\n", current.address,
           current.data, previous.address, previous.data);
    else
      emit(svf, "SDR 50 TDI (%6.6x%s) TDO (%6.6x%s) ;\n", current.address, current.data,
           previous.address, previous.data);
    emit(svf, "RUNTEST 1 TCK;\n");
    previous = current_under_0;
    return line;
  };
  stage_result result = for_each_fuse_line(verify_line);
  if (result.failed) return result;
  emit(svf, "SDR 50 TDI (%6.6x%s) TDO (%6.6x%s) ;\n", current.address, current.data,
       previous.address, previous.data);
  return result;
}

}  // namespace

stage_result jed_to_svf(const char* jedec_path, const char* svf_path, content_check* written) {
  stdio_file jedec;
  stdio_file svf_file;
  stage_result result = open_translation_files(jedec_path, svf_path, &jedec, &svf_file);
  if (result.failed) return result;
  svf_output svf{svf_file.get(), {}};

  write_lines(svf, svf_preamble);
  result = write_program_pass(jedec.get(), svf);
  if (result.failed) return result;

  // The fuse checksum and the end of the map are checked in a pass of their
  // own, so that every map refused before keeps the SVF lines it left.
  result = check_whole_fuse_map(jedec_path);
  if (result.failed) return result;

  // The verify pass reads the fuse map again from the start of the file.
  jedec.reset();
  result = open_fuse_map(jedec_path, &jedec);
  if (result.failed) return result;
  write_lines(svf, svf_verify_preamble);
  result = write_verify_pass(jedec.get(), svf);
  if (result.failed) return result;
  write_lines(svf, svf_postamble);

  jedec.reset();
  if (written != nullptr) *written = svf.written;
  return close_written_file(svf_file, svf_path);
}

}  // namespace kodrik
