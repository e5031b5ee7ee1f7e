// Feeds arbitrary bytes to the settings reader and the strict JSON reader under it. Any
// exception but the reader's own fault is a bug, and whatever the reader accepts must
// survive being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/settings.hpp"
#include "foundation/strict_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    sorvane::parse_strict_json(text);
  } catch (const sorvane::JsonError&) {
  }
  try {
    const std::string written = sorvane::settings_to_text(sorvane::parse_settings_text(text));
    if (sorvane::settings_to_text(sorvane::parse_settings_text(written)) != written) {
      __builtin_trap();
    }
  } catch (const sorvane::JsonError& e) {
    if (e.position().line == 0 || e.position().column == 0) __builtin_trap();
  }
  return 0;
}
