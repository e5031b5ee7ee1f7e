#pragma once
// A strict JSON reader for the files the helper keeps (settings.json and the ledgers).
//
// It accepts one JSON document (RFC 8259) in UTF-8, with white space (space, tab, line feed,
// carriage return) around it, and refuses what a lenient parser lets through: a byte-order
// mark, text after the document, an empty document, invalid UTF-8, lone surrogate escapes,
// and (unless asked to keep them) a key given twice in one object. Nesting deeper than
// kMaxJsonDepth is refused rather than risking the stack.
//
// Every fault is a JsonError whose message names the fault and where it is:
//   "duplicate field `verify` at line 4 column 3"
// Lines and columns count from 1; a column counts characters (UTF-8 code points), a
// carriage return + line feed pair ends one line.
//
// The result is a tree that keeps object members in document order. Its accessors throw a
// JsonError pointing at the value they were asked about, so a reader of a settings file or a
// ledger reports a wrong type with its line and column without extra work.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.hpp"

namespace sorvane {

inline constexpr std::size_t kMaxJsonDepth = 256;

struct JsonPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};

class JsonError : public Error {
 public:
  // The message is "<description> at line L column C".
  JsonError(std::string description, JsonPosition at);
  const std::string& description() const { return description_; }
  JsonPosition position() const { return position_; }

 private:
  std::string description_;
  JsonPosition position_;
};

enum class JsonType { Null, Boolean, Number, String, Array, Object };

// "null", "a boolean", "a number", "a string", "an array", "an object".
const char* json_type_name(JsonType type);

struct JsonMember;

class JsonValue {
 public:
  JsonValue() = default;

  JsonType type() const { return type_; }
  // Where the value's first character stands in the text.
  JsonPosition position() const { return position_; }

  bool is_null() const { return type_ == JsonType::Null; }
  bool is_bool() const { return type_ == JsonType::Boolean; }
  bool is_number() const { return type_ == JsonType::Number; }
  bool is_string() const { return type_ == JsonType::String; }
  bool is_array() const { return type_ == JsonType::Array; }
  bool is_object() const { return type_ == JsonType::Object; }

  // Each throws JsonError "expected <what>, found <type>" at this value when the type differs.
  bool as_bool() const;
  const std::string& as_string() const;  // unescaped UTF-8
  // null gives nullopt; a string gives its text; anything else throws.
  std::optional<std::string> as_optional_string() const;
  // The number exactly as written ("-12.5e3").
  const std::string& number_text() const;
  // Whole numbers only (no fraction, no exponent) that fit the type; else JsonError.
  int64_t as_int64() const;
  uint64_t as_uint64() const;
  double as_double() const;

  const std::vector<JsonValue>& items() const;     // an array's elements
  const std::vector<JsonMember>& members() const;  // an object's members, in document order
  // The first member named `key`, or nullptr; throws when this is not an object.
  const JsonValue* find(std::string_view key) const;
  // find(), but a missing member throws JsonError "missing field `key`" at this object.
  const JsonValue& at(std::string_view key) const;
  // The second occurrence of the first key that an object repeats, or nullptr (only useful
  // on a tree parsed with JsonDuplicates::Keep).
  const JsonMember* first_duplicate() const;

  // A JsonError at this value's position, for a consumer's own checks:
  //   throw value.fault("unknown variant `x`, expected `both`");
  JsonError fault(std::string description) const;

 private:
  friend class JsonParser;
  JsonType type_ = JsonType::Null;
  JsonPosition position_;
  bool bool_ = false;
  std::string text_;  // string value, or number text
  std::vector<JsonValue> items_;
  std::vector<JsonMember> members_;
};

struct JsonMember {
  std::string key;
  JsonPosition key_position;
  JsonValue value;
};

enum class JsonDuplicates {
  Reject,  // a key given twice in one object is the fault "duplicate field `key`"
  Keep,    // both members stay in the tree; the consumer decides (see first_duplicate)
};

// Parses `text` as one whole document; throws JsonError.
JsonValue parse_strict_json(std::string_view text,
                            JsonDuplicates duplicates = JsonDuplicates::Reject);

}  // namespace sorvane
