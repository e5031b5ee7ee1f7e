// Feeds arbitrary bytes to the app's strict reader of helper documents, then reads the result
// the way the pages do. A failure must say why; a success must say nothing and read back the
// same on a second decode.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "core/json.hpp"

namespace {

// Every accessor a page may call, on every value of the document.
void walk(const JSON& v) {
  (void)v.string();
  (void)v.text(QStringLiteral("fallback"));
  (void)v.count(-1);
  (void)v.flag();
  (void)v.settingFlag();
  (void)v.get(QStringLiteral("message")).get(QStringLiteral("text")).text();
  (void)v.has(QStringLiteral("error"));
  for (const JSON& element : v.array()) walk(element);
  for (const auto& [key, member] : v.asObj()) {
    if (v.get(key) != member) __builtin_trap();
    walk(member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString error;
  const std::optional<JSON> value = JSON::decode(bytes, &error);
  if (!value) {
    if (error.isEmpty()) __builtin_trap();
    if (!JSON::decodeOrNull(bytes).isNull()) __builtin_trap();
    return 0;
  }
  if (!error.isEmpty()) __builtin_trap();
  const std::optional<JSON> again = JSON::decode(bytes);
  if (!again || *again != *value) __builtin_trap();
  walk(*value);
  return 0;
}
