// Feeds arbitrary bytes to the property-list readers (form detection, libplist's binary
// and XML readers, our text reader) and walks what comes back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doctor/lightroom_probe.hpp"
#include "foundation/plist.hpp"

namespace {

size_t walk(const sorvane::PlistValue& v, int depth) {
  size_t n = 1;
  (void)sorvane::plist_value_text(v);
  if (v.is(sorvane::PlistValue::Kind::Dict) && v.keys.size() != v.items.size()) __builtin_trap();
  for (const auto& item : v.items) n += walk(item, depth + 1);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto v = sorvane::parse_plist(bytes)) walk(*v, 0);
  if (auto v = sorvane::parse_text_plist(bytes)) walk(*v, 0);
  if (auto v = sorvane::parse_xml_plist(bytes)) walk(*v, 0);
  return 0;
}
