#include "jedec/design_words.h"

#include <cstdlib>

#include "jedec/jedec_reader.h"
#include "jedec/stage_file.h"

namespace kodrik {

// The whole map is checked first, as the translator checks it. The image's
// address value carries the word's top two bits under the address; the data
// text holds the other thirty above the control bits.
stage_result read_design_words(const char* path, isp_words* words) {
  stage_result result = check_whole_fuse_map(path);
  if (result.failed) return result;
  stdio_file jedec;
  result = open_fuse_map(path, &jedec);
  if (result.failed) return result;
  for (int index = 0; index < isp_word_count; ++index) {
    const fuse_line_place place = place_in_row(index % isp_columns);
    fuse_image image{};
    result =
        read_fuse_image(jedec.get(), place.layout, index / isp_columns, place.column, '0', &image);
    if (result.failed) return result;
    const auto low = std::uint32_t(std::strtoul(image.data, nullptr, 16));
    (*words)[std::size_t(index)] = ((image.address & 3u) << 30) | (low >> 2);
  }
  return stage_done();
}

}  // namespace kodrik
