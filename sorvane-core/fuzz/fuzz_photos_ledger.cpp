// Feeds arbitrary bytes to the sent-photos ledger reader; whatever it accepts must be
// written back in a form that reads back to the same entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/error.hpp"
#include "send/photos_ledger.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sorvane::SentPhotosLedger ledger;
  try {
    ledger.entries = sorvane::parse_sent_photos_ledger(bytes);
  } catch (const sorvane::Error&) {
    return 0;
  }
  const auto again = sorvane::parse_sent_photos_ledger(sorvane::sent_photos_ledger_text(ledger));
  if (again.size() != ledger.entries.size()) __builtin_trap();
  for (const auto& [id, entry] : ledger.entries) {
    const auto it = again.find(id);
    if (it == again.end()) __builtin_trap();
    const sorvane::PhotoSent& back = it->second;
    if (back.sent_at != entry.sent_at || back.filename != entry.filename ||
        back.delivered != entry.delivered || back.catalog != entry.catalog)
      __builtin_trap();
  }
  return 0;
}
