// Feeds arbitrary bytes to the reader of Lightroom's preferences: once as the whole
// property list `defaults export` prints, once as the recent-catalogs text alone.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "foundation/lightroom.hpp"
#include "foundation/text.hpp"

namespace {

const sorvane::fs::path kHome = "/Users/fuzz";

void check_recent(const std::vector<sorvane::fs::path>& recent) {
  for (const auto& p : recent) {
    const std::string& s = p.native();
    if (!s.starts_with("/")) __builtin_trap();
    if (s.size() < 6 || sorvane::ascii_lower(s.substr(s.size() - 6)) != ".lrcat") __builtin_trap();
    (void)sorvane::catalog_ref_json(sorvane::describe_catalog(p)).dump();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sorvane::LightroomPrefs prefs = sorvane::parse_lightroom_prefs(bytes, kHome);
  check_recent(prefs.recent_catalogs);
  if (!prefs.found && (prefs.watched_folder || prefs.catalog_to_load)) __builtin_trap();
  check_recent(sorvane::parse_recent_catalogs(bytes, kHome));
  std::string_view trimmed = sorvane::trim_unicode_space(bytes);
  if (trimmed.size() > bytes.size()) __builtin_trap();
  return 0;
}
