// Feeds arbitrary bytes to the reader of Photos' answer to the selection script, then
// turns every item read into ExifTool argument lines: no value may ever add a line of
// its own to the argument file (that would be an option of the writer's choosing).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/error.hpp"
#include "send/exiftool.hpp"
#include "send/photos.hpp"

namespace {

void check_lines(const std::string& text, size_t expected_lines) {
  size_t lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) __builtin_trap();  // every line ends with a line feed
    std::string_view line(text.data() + start, end - start);
    if (line.find('\r') != std::string_view::npos) __builtin_trap();
    if (line.starts_with('#') && !line.starts_with("#[CSTR]")) __builtin_trap();
    ++lines;
    start = end + 1;
  }
  if (lines != expected_lines) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    for (const sorvane::PhotoItem& item : sorvane::parse_photos_selection(bytes)) {
      const sorvane::MetadataFields fields = sorvane::photo_metadata(item);
      if (fields.empty()) continue;
      const std::string text = sorvane::exiftool_args_text(
          {{sorvane::MetadataTarget::in_place("/staging/IMG_1.JPG"), fields}});
      const size_t args = 7 + (fields.rating ? 1 : 0) + 2 * fields.keywords.size() +
                          (fields.title ? 1 : 0) + (fields.description ? 1 : 0);
      check_lines(text, args);
    }
  } catch (const sorvane::Error&) {
  }
  return 0;
}
