#pragma once
// The one JSON writer form: pretty with two-space indentation, UTF-8 unescaped,
// invalid UTF-8 replaced by U+FFFD. Record documents use ordered_json (field order);
// map documents use json (keys sorted).

#include <nlohmann/json.hpp>
#include <string>

namespace sorvane {

using ordered_json = nlohmann::ordered_json;
using json = nlohmann::json;

inline std::string pretty_json(const ordered_json& doc) {
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}
inline std::string pretty_json(const json& doc) {
  return doc.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace sorvane
