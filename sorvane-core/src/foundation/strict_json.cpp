/*
 * Turns JSON text into a tree of JsonValue nodes in one forward pass, and reads typed values back
 * out of that tree. A single cursor (offset, line, column) moves through the bytes while a
 * recursive descent stamps each node with the position where it starts. Numbers stay as their
 * source text until an accessor converts them, so range faults surface at the read and not during
 * parsing. The typed accessors check the type tag before touching the matching field, and their
 * faults reuse the stored position. The first syntax fault ends the parse by exception, so a
 * caller never receives a partial tree.
 */
#include "foundation/strict_json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace sorvane {

// The base class is built before the members, so the message is formatted while `description`
// still holds its text; only afterwards is the text moved into description_.
JsonError::JsonError(std::string description, JsonPosition at)
    : Error(fmt::format("{} at line {} column {}", description, at.line, at.column)),
      description_(std::move(description)),
      position_(at) {}

const char* json_type_name(JsonType type) {
  switch (type) {
    case JsonType::Null:
      return "null";
    case JsonType::Boolean:
      return "a boolean";
    case JsonType::Number:
      return "a number";
    case JsonType::String:
      return "a string";
    case JsonType::Array:
      return "an array";
    case JsonType::Object:
      return "an object";
  }
  // Reached only for a value outside the enumerators. With no default in the switch, a compiler
  // can warn when a new JsonType has no case.
  return "a value";
}

namespace {

// Builds the error and leaves the throw to the caller. Reading a null as a string gives "expected
// a string, found null" at the null's own position.
JsonError wrong_type(const JsonValue& v, const char* expected) {
  return v.fault(fmt::format("expected {}, found {}", expected, json_type_name(v.type())));
}

// Relies on text that parse_number has accepted, where a fraction needs '.' and an exponent needs
// 'e' or 'E'. The spelling decides, not the value: "1.0" and "1e3" do not count as whole numbers.
bool is_plain_integer(const std::string& text) {
  return text.find_first_of(".eE") == std::string::npos;
}

}  // namespace

bool JsonValue::as_bool() const {
  if (type_ != JsonType::Boolean) throw wrong_type(*this, "a boolean");
  return bool_;
}

const std::string& JsonValue::as_string() const {
  if (type_ != JsonType::String) throw wrong_type(*this, "a string");
  return text_;
}

std::optional<std::string> JsonValue::as_optional_string() const {
  if (type_ == JsonType::Null) return std::nullopt;
  if (type_ != JsonType::String) throw wrong_type(*this, "a string or null");
  return text_;
}

const std::string& JsonValue::number_text() const {
  if (type_ != JsonType::Number) throw wrong_type(*this, "a number");
  return text_;
}

int64_t JsonValue::as_int64() const {
  const std::string& t = number_text();
  int64_t out = 0;
  if (!is_plain_integer(t)) throw fault("expected a whole number, found " + t);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  // Only digits and an optional minus are left by now, so a failure here means overflow:
  // 9223372036854775807 passes, 9223372036854775808 throws.
  if (ec != std::errc() || end != t.data() + t.size()) throw fault("number out of range: " + t);
  return out;
}

uint64_t JsonValue::as_uint64() const {
  const std::string& t = number_text();
  uint64_t out = 0;
  // Testing the minus here reports a negative number as such instead of as out of range; "-0" is
  // refused too. Reading t[0] is valid because number text holds at least one digit.
  if (!is_plain_integer(t) || t[0] == '-') {
    throw fault("expected a whole number of zero or more, found " + t);
  }
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  if (ec != std::errc() || end != t.data() + t.size()) throw fault("number out of range: " + t);
  return out;
}

double JsonValue::as_double() const {
  const std::string& t = number_text();
  double out = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  // "1e999" is well-formed JSON but does not fit a double, so it becomes a fault rather than an
  // infinity.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(out)) {
    throw fault("number out of range: " + t);
  }
  return out;
}

const std::vector<JsonValue>& JsonValue::items() const {
  if (type_ != JsonType::Array) throw wrong_type(*this, "an array");
  return items_;
}

const std::vector<JsonMember>& JsonValue::members() const {
  if (type_ != JsonType::Object) throw wrong_type(*this, "an object");
  return members_;
}

// Scans in document order, so with repeated keys the earliest member wins. The pointer leads into
// this node's own members and must not outlive the tree.
const JsonValue* JsonValue::find(std::string_view key) const {
  for (const JsonMember& m : members()) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

const JsonValue& JsonValue::at(std::string_view key) const {
  const JsonValue* v = find(key);
  // An absent member has no position of its own, so the fault points at the object's opening
  // brace.
  if (!v) throw fault(fmt::format("missing field `{}`", key));
  return *v;
}

// Compares each member with all before it and returns the first that matches one. For keys a, b,
// b, a that is the second b, because it comes before the second a.
const JsonMember* JsonValue::first_duplicate() const {
  const std::vector<JsonMember>& ms = members();
  // Objects in our files are small; a quadratic scan keeps the tree free of an index.
  for (std::size_t i = 1; i < ms.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (ms[j].key == ms[i].key) return &ms[i];
    }
  }
  return nullptr;
}

JsonError JsonValue::fault(std::string description) const {
  return JsonError(std::move(description), position_);
}

// Holds the cursor for one parse. The text is only borrowed and must stay alive until
// parse_document returns, but keys, strings and number texts are copied into the tree. The cursor
// is not rewound, so each parser serves one document.
class JsonParser {
 public:
  JsonParser(std::string_view text, JsonDuplicates duplicates)
      : text_(text), duplicates_(duplicates) {}

  JsonValue parse_document() {
    // Tested before any other reading, since these bytes would otherwise be reported just as an
    // unexpected byte 0xEF. substr shortens itself when the text has fewer than three bytes.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
      throw JsonError("byte-order mark before the document", here());
    }
    skip_space();
    if (at_end()) throw JsonError("expected a value, found the end of the text", here());
    JsonValue v = parse_value(0);
    skip_space();
    // For `{} x` the tree is already complete, yet the document is refused at column 4.
    if (!at_end()) throw JsonError("text after the end of the document", here());
    return v;
  }

 private:
  std::string_view text_;
  JsonDuplicates duplicates_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;

  bool at_end() const { return pos_ >= text_.size(); }
  // Callers must rule out at_end() first. The cast keeps bytes from 0x80 up positive where char is
  // signed, which the range tests on them need.
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }
  JsonPosition here() const { return {line_, column_}; }

  // Moves past `c` when it comes next; says whether it did.
  bool take(char c) {
    if (at_end() || peek() != static_cast<unsigned char>(c)) return false;
    advance();
    return true;
  }

  // Moves past one byte, keeping line and column; continuation bytes of a UTF-8
  // sequence do not start a new column.
  void advance() {
    // Needs a byte to read, so callers check for the end first. For "é" (C3 A9) the column rises
    // once, on C3.
    unsigned char c = peek();
    ++pos_;
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if (c == '\r') {
      if (!at_end() && peek() == '\n') return;  // the line feed ends the line
      ++line_;
      column_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column_;
    }
  }

  void skip_space() {
    while (!at_end()) {
      unsigned char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      advance();
    }
  }

  [[noreturn]] void unexpected(const char* expecting) {
    if (at_end())
      throw JsonError(fmt::format("expected {}, found the end of the text", expecting), here());
    unsigned char c = peek();
    // Bytes outside printable ASCII are shown in hex, so a control byte or half a character cannot
    // garble the message.
    std::string shown = (c >= 0x20 && c < 0x7F) ? fmt::format("'{}'", static_cast<char>(c))
                                                : fmt::format("byte 0x{:02X}", c);
    throw JsonError(fmt::format("expected {}, found {}", expecting, shown), here());
  }

  // Chooses the parser from the first byte, so white space must already be skipped. The position
  // is taken before anything is consumed, which makes it the value's first character.
  JsonValue parse_value(std::size_t depth) {
    if (at_end()) unexpected("a value");
    JsonValue v;
    v.position_ = here();
    switch (peek()) {
      case '{':
        v.type_ = JsonType::Object;
        parse_object(v, depth + 1);
        return v;
      case '[':
        v.type_ = JsonType::Array;
        parse_array(v, depth + 1);
        return v;
      case '"':
        v.type_ = JsonType::String;
        v.text_ = parse_string();
        return v;
      case 't':
        literal("true");
        v.type_ = JsonType::Boolean;
        v.bool_ = true;
        return v;
      case 'f':
        literal("false");
        v.type_ = JsonType::Boolean;
        return v;
      case 'n':
        // A new node already has type Null, so nothing needs setting; `false` likewise leaves
        // bool_ at its default.
        literal("null");
        return v;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          v.type_ = JsonType::Number;
          v.text_ = parse_number();
          return v;
        }
        unexpected("a value");
    }
  }

  // Checks only the letters of the word: "truex" passes here, and the caller then refuses the x. A
  // mismatch is reported at the word's first letter, not at the differing one.
  void literal(std::string_view word) {
    JsonPosition start = here();
    for (char c : word) {
      if (at_end() || peek() != static_cast<unsigned char>(c)) {
        throw JsonError(fmt::format("invalid literal, expected `{}`", word), start);
      }
      advance();
    }
  }

  // Objects and arrays count together. With a limit of 256, the 257th open bracket is refused, and
  // because it is not yet consumed the fault points at it.
  void check_depth(std::size_t depth) {
    if (depth > kMaxJsonDepth) {
      throw JsonError(fmt::format("nesting deeper than {} levels", kMaxJsonDepth), here());
    }
  }

  void parse_object(JsonValue& v, std::size_t depth) {
    check_depth(depth);
    advance();  // '{'
    skip_space();
    if (take('}')) return;
    for (;;) {
      skip_space();
      // Also catches a trailing comma: in `{"a":1,}` the loop comes back here and finds '}'
      // instead of a key.
      if (at_end() || peek() != '"') unexpected("a quoted key");
      JsonMember m;
      m.key_position = here();
      m.key = parse_string();
      if (duplicates_ == JsonDuplicates::Reject) {
        for (const JsonMember& earlier : v.members_) {
          if (earlier.key == m.key) {
            throw JsonError(fmt::format("duplicate field `{}`", m.key), m.key_position);
          }
        }
      }
      skip_space();
      if (!take(':')) unexpected("':' after a key");
      skip_space();
      // The depth is passed on unchanged; parse_value adds one only when the value is itself an
      // object or array, so siblings share a level.
      m.value = parse_value(depth);
      v.members_.push_back(std::move(m));
      skip_space();
      if (take(',')) continue;
      if (take('}')) return;
      unexpected("',' or '}' after an object member");
    }
  }

  void parse_array(JsonValue& v, std::size_t depth) {
    check_depth(depth);
    advance();  // '['
    skip_space();
    if (take(']')) return;
    for (;;) {
      skip_space();
      // An empty array has returned above, so a value is required here; `[1,]` fails because
      // parse_value refuses the ']'.
      v.items_.push_back(parse_value(depth));
      skip_space();
      if (take(',')) continue;
      if (take(']')) return;
      unexpected("',' or ']' after an array element");
    }
  }

  // Walks sign, whole part, fraction and exponent only to check and delimit them, then returns the
  // source slice unconverted. That keeps digits a double would lose.
  std::string parse_number() {
    std::size_t start = pos_;
    if (peek() == '-') advance();
    if (at_end() || !is_digit(peek())) unexpected("a digit");
    if (peek() == '0') {
      advance();
      // "0", "-0" and "0.5" are fine; "01" is refused at the 1.
      if (!at_end() && is_digit(peek())) {
        throw JsonError("a number may not start with a leading zero", here());
      }
    } else {
      while (!at_end() && is_digit(peek())) advance();
    }
    if (take('.')) {
      if (at_end() || !is_digit(peek())) unexpected("a digit after the decimal point");
      while (!at_end() && is_digit(peek())) advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end() || !is_digit(peek())) unexpected("a digit in the exponent");
      while (!at_end() && is_digit(peek())) advance();
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

  // Splits the code point into six-bit groups behind a lead byte that tells the length. U+20AC
  // becomes E2 82 AC. Surrogates must be refused or paired beforehand, as nothing here rejects
  // them.
  static void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Starts just after the 'u' and consumes exactly four digits, giving at most 0xFFFF. A bad digit
  // is reported at its own column.
  uint32_t hex4() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) unexpected("a hexadecimal digit");
      unsigned char c = peek();
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        unexpected("a hexadecimal digit");
      }
      value = value * 16 + d;
      advance();
    }
    return value;
  }

  // Copies one raw UTF-8 sequence, refusing overlong forms, surrogates and values
  // beyond U+10FFFF.
  void copy_utf8_sequence(std::string& out) {
    JsonPosition start = here();
    unsigned char c = peek();
    int extra;
    uint32_t cp;
    // C0 and C1 could only begin overlong forms, and bytes above F4 only values past U+10FFFF, so
    // neither is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      throw JsonError("invalid UTF-8 in a string", start);
    }
    std::size_t begin = pos_;
    advance();
    for (int i = 0; i < extra; ++i) {
      if (at_end() || (peek() & 0xC0) != 0x80) throw JsonError("invalid UTF-8 in a string", start);
      cp = (cp << 6) | (peek() & 0x3F);
      advance();
    }
    // Two-byte forms need no test, since a lead of C2 or more already gives at least 0x80. E0 80
    // 80 decodes to 0 and is refused as overlong.
    bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      throw JsonError("invalid UTF-8 in a string", start);
    }
    out.append(text_.substr(begin, pos_ - begin));
  }

  // Expects the cursor on the opening quote and leaves it after the closing one. Keys and string
  // values both come through here.
  std::string parse_string() {
    advance();  // opening quote
    std::string out;
    for (;;) {
      if (at_end()) throw JsonError("unterminated string", here());
      unsigned char c = peek();
      if (c == '"') {
        advance();
        return out;
      }
      // Covers raw line breaks and tabs as well, so a string never spans lines in the text.
      if (c < 0x20) throw JsonError("control character in a string (escape it)", here());
      if (c >= 0x80) {
        copy_utf8_sequence(out);
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        advance();
        continue;
      }
      // Remembered before the backslash is consumed, so that escape faults point at the backslash.
      JsonPosition escape_at = here();
      advance();
      if (at_end()) throw JsonError("unterminated string", here());
      char e = static_cast<char>(peek());
      advance();
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            throw JsonError("lone low surrogate in a \\u escape", escape_at);
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Both following bytes are bounds-checked before either is read, as the text may end
            // right after the first escape.
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              throw JsonError("high surrogate not followed by a low surrogate", escape_at);
            }
            advance();
            advance();
            uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) {
              throw JsonError("high surrogate not followed by a low surrogate", escape_at);
            }
            // Each half supplies ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          throw JsonError("invalid escape in a string", escape_at);
      }
    }
  }
};

JsonValue parse_strict_json(std::string_view text, JsonDuplicates duplicates) {
  return JsonParser(text, duplicates).parse_document();
}

}  // namespace sorvane
