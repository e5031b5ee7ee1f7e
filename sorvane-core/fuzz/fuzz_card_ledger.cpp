// Feeds arbitrary bytes to the card ledger reader; whatever it accepts must be written
// back in a form that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cards/card_ledger.hpp"
#include "foundation/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const sorvane::fs::path path = "/fuzz/ledgers/card-imports.json";
  sorvane::CardLedger ledger;
  try {
    ledger = sorvane::parse_card_ledger(bytes, path);
  } catch (const sorvane::Error&) {
    return 0;
  }
  // Everything read came from valid UTF-8, so writing it back cannot fail.
  const std::string text = sorvane::card_ledger_text(ledger);
  const sorvane::CardLedger again = sorvane::parse_card_ledger(text, path);
  if (again.entries.size() != ledger.entries.size()) __builtin_trap();
  if (sorvane::card_ledger_text(again) != text) __builtin_trap();
  return 0;
}
