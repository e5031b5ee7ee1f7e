#pragma once
// The one JSON writer form: pretty with two-space indentation, UTF-8 unescaped,
// invalid UTF-8 replaced by U+FFFD. Record documents use ordered_json (field order);
// map documents use json (keys sorted).

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "foundation/text.hpp"

namespace sorvane {

using ordered_json = nlohmann::ordered_json;
using json = nlohmann::json;

inline std::string pretty_json(const ordered_json& doc) {
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}
inline std::string pretty_json(const json& doc) {
  return doc.dump(2, ' ', false, json::error_handler_t::replace);
}

// An absent value is null; texts and paths are written as valid UTF-8 (U+FFFD).
inline ordered_json optional_text_json(const std::optional<std::string>& text) {
  return text ? ordered_json(lossy_utf8(*text)) : ordered_json(nullptr);
}
inline ordered_json optional_path_json(const std::optional<std::filesystem::path>& path) {
  return path ? ordered_json(path_text(*path)) : ordered_json(nullptr);
}

}  // namespace sorvane
