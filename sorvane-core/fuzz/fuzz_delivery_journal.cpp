// Feeds arbitrary bytes to the delivery journal's strict reader; whatever it accepts must be
// written back in a form that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "send/journal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sorvane::DeliveryJournal journal;
  try {
    journal.entries = sorvane::parse_delivery_journal(bytes);
  } catch (const std::exception&) {
    return 0;
  }
  const std::string text = sorvane::delivery_journal_text(journal);
  sorvane::DeliveryJournal again;
  again.entries = sorvane::parse_delivery_journal(text);
  if (again.entries.size() != journal.entries.size()) __builtin_trap();
  if (sorvane::delivery_journal_text(again) != text) __builtin_trap();
  return 0;
}
