#include "jedec/fast_svf_writer.h"

#include <cstdio>

#include "jedec/jedec_reader.h"
#include "jedec/stage_file.h"
#include "jedec/svf_output.h"

namespace kodrik {

const std::array<const char*, 16> fast_svf_preamble = {
    "// kodrik --fast: erase, program and verify with the waits the XC9572XL needs.",
    "TRST OFF;",
    "ENDIR IDLE;",
    "ENDDR IDLE;",
    "STATE RESET;",
    "STATE IDLE;",
    "FREQUENCY 1E6 HZ;",
    "SIR 8 TDI (fe) ;",
    "SDR 32 TDI (00000000) TDO (f9604093) MASK (0fffffff) ;",
    "SIR 8 TDI (ff) TDO (01) MASK (e3) ;",
    "SIR 8 TDI (e8) ;",
    "SDR 6 TDI (05) ;",
    "SIR 8 TDI (ed) ;",
    "SDR 18 TDI (03ffff) ;",
    "RUNTEST 200000 TCK;",
    "SDR 18 TDI (03fffd) TDO (000001) MASK (000003) ;",
};

namespace {

// Status pair 01 in bits 1-0: the operation before the scan completed.
const char* const status_done_check = "TDO (00000000000001) MASK (00000000000003)";

// 14 words with control 01, the row's last with 11, then the row's pulse.
// The first word of every later row also reads the previous row's status.
stage_result write_program_pass(FILE* jedec, svf_output& svf) {
  emit(svf, "SIR 8 TDI (ea) ;\n");
  for (int row = 0; row < fuse_rows; ++row) {
    for (int line_in_row = 0; line_in_row < fuse_lines_per_row; ++line_in_row) {
      const fuse_line_place place = place_in_row(line_in_row);
      const bool last_of_row = line_in_row == fuse_lines_per_row - 1;
      fuse_image image;
      stage_result result =
          read_fuse_image(jedec, place.layout, row, place.column, last_of_row ? '1' : '0', &image);
      if (result.failed) return result;
      const bool checks_row_before = row > 0 && line_in_row == 0;
      emit(svf, "SDR 50 TDI (%6.6x%s)%s%s ;\n", image.address, image.data,
           checks_row_before ? " " : "", checks_row_before ? status_done_check : "");
      if (last_of_row) emit(svf, "RUNTEST 20000 TCK;\n");
    }
  }
  // Control 00 loads nothing; the scan only reads the last row's status.
  emit(svf, "SDR 50 TDI (00000000000000) %s ;\n", status_done_check);
  return stage_done();
}

// Each scan starts the read of its word (control 11) and compares what the
// read before it returned; a closing scan collects the last word.
stage_result write_verify_pass(FILE* jedec, svf_output& svf) {
  emit(svf, "SIR 8 TDI (ee) ;\n");
  fuse_image expected{};
  fuse_image read{};
  for (int row = 0; row < fuse_rows; ++row) {
    for (int line_in_row = 0; line_in_row < fuse_lines_per_row; ++line_in_row) {
      const fuse_line_place place = place_in_row(line_in_row);
      fuse_image next_expected;
      stage_result result =
          read_fuse_images(jedec, place.layout, row, place.column, &next_expected, &read);
      if (result.failed) return result;
      if (row == 0 && line_in_row == 0)
        emit(svf, "SDR 50 TDI (%6.6x%s) ;\n", read.address, read.data);
      else
        emit(svf, "SDR 50 TDI (%6.6x%s) TDO (%6.6x%s) MASK (03ffffffffffff) ;\n", read.address,
             read.data, expected.address, expected.data);
      emit(svf, "RUNTEST 1 TCK;\n");
      expected = next_expected;
    }
  }
  emit(svf, "SDR 50 TDI (%6.6x%s) TDO (%6.6x%s) ;\n", read.address, read.data, expected.address,
       expected.data);
  return stage_done();
}

}  // namespace

stage_result jed_to_fast_svf(const char* jedec_path, const char* svf_path, content_check* written) {
  stdio_file jedec;
  stdio_file svf_file;
  stage_result result = open_translation_files(jedec_path, svf_path, &jedec, &svf_file);
  if (result.failed) return result;
  svf_output svf{svf_file.get(), {}};

  for (const char* line : fast_svf_preamble) emit(svf, "%s\n", line);
  result = write_program_pass(jedec.get(), svf);
  if (result.failed) return result;
  // What only the end of the map shows (fuse lines past the last, the C
  // checksum) is refused here as in the system's own write.
  result = check_whole_fuse_map(jedec_path);
  if (result.failed) return result;
  // The verify pass reads the fuse map again from the start of the file.
  result = open_fuse_map(jedec_path, &jedec);
  if (result.failed) return result;
  result = write_verify_pass(jedec.get(), svf);
  if (result.failed) return result;
  // Leaving ISP mode loads the new configuration; then bypass.
  emit(svf, "SIR 8 TDI (f0) ;\nRUNTEST 100 TCK;\nSIR 8 TDI (ff) ;\n");
  jedec.reset();
  if (written != nullptr) *written = svf.written;
  return close_written_file(svf_file, svf_path);
}

}  // namespace kodrik
