/*
 * Turns property list bytes into a tree of PlistValue. parse_plist picks the reader from the first
 * bytes: binary and XML go through from_libplist, which screens out input holding NUL text and
 * then copies the library's tree with convert, while the text form goes through TextReader, a
 * recursive descent parser. Both paths build dictionaries with DictBuilder and obey the same depth
 * limit. A failure at any depth gives up the whole parse, so a caller never receives a partial
 * tree.
 */
#include "foundation/plist.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unordered_map>

#include "foundation/text.hpp"

namespace sorvane {

namespace {

// Bounds the recursion of both convert and TextReader, so hostile nesting cannot exhaust the
// stack. The root is depth 0, so a value at depth 512 is still read and one at 513 is refused.
constexpr int kMaxDepth = 512;
// 64 << 20 is 67108864 bytes. Only read_plist_file applies it; bytes passed straight to the
// parsers are not held to it.
constexpr size_t kMaxFileBytes = 64u << 20;

// Builds a dictionary in which a key given twice keeps its last value, in linear time.
class DictBuilder {
 public:
  DictBuilder() { dict_.kind = PlistValue::Kind::Dict; }
  // index_ maps each key to its position in both keys and items, which must grow together. Adding
  // a=1, b=2, a=3 leaves the keys a, b with the values 3, 2: a repeated key keeps its first
  // position. emplace gets a copy of the key, so the original can still be moved into keys.
  void add(std::string key, PlistValue value) {
    auto [it, inserted] = index_.emplace(key, dict_.items.size());
    if (!inserted) {
      dict_.items[it->second] = std::move(value);
      return;
    }
    dict_.keys.push_back(std::move(key));
    dict_.items.push_back(std::move(value));
  }
  // Moves the dictionary out while index_ keeps its old positions, so the builder must not be used
  // afterwards.
  PlistValue take() { return std::move(dict_); }

 private:
  PlistValue dict_;
  std::unordered_map<std::string, size_t> index_;
};

// ---- libplist (binary and XML) ----

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// Takes ownership of a malloc'ed string and frees it; null gives an empty string.
std::string take_c_string(char* s) {
  if (!s) return {};
  std::string out(s);
  std::free(s);
  return out;
}

// Copies a libplist node and everything under it, so the result does not depend on the tree
// from_libplist frees. A null node, a node type without a case here or too much depth yields
// nothing, and each caller up the recursion passes that on.
std::optional<PlistValue> convert(plist_t node, int depth) {
  if (!node || depth > kMaxDepth) return std::nullopt;
  PlistValue v;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      v.kind = PlistValue::Kind::Boolean;
      v.boolean = b != 0;
      return v;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      v.kind = PlistValue::Kind::Integer;
      v.integer = static_cast<int64_t>(u);  // libplist keeps negative numbers as their bits
      return v;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      v.kind = PlistValue::Kind::Real;
      v.real = d;
      return v;
    }
    case PLIST_STRING: {
      // The pointer form: the copying form asserts on text that holds a NUL.
      uint64_t length = 0;
      // The node still owns this text, so it is copied but not freed, unlike the data bytes below.
      const char* s = plist_get_string_ptr(node, &length);
      v.kind = PlistValue::Kind::String;
      if (s) v.text = lossy_utf8(std::string_view(s, static_cast<size_t>(length)));
      return v;
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      v.kind = PlistValue::Kind::Data;
      if (bytes) {
        v.text.assign(bytes, static_cast<size_t>(length));
        std::free(bytes);
      }
      return v;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      v.kind = PlistValue::Kind::Date;
      // Whole seconds and microseconds join into one number: 10 s and 500000 us give 10.5.
      v.real = static_cast<double>(sec) + static_cast<double>(usec) / 1e6;
      return v;
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      v.kind = PlistValue::Kind::Uid;
      v.integer = static_cast<int64_t>(u);
      return v;
    }
    case PLIST_ARRAY: {
      v.kind = PlistValue::Kind::Array;
      uint32_t n = plist_array_get_size(node);
      v.items.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        auto item = convert(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        v.items.push_back(std::move(*item));
      }
      return v;
    }
    case PLIST_DICT: {
      DictBuilder builder;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return builder.take();
      bool ok = true;
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        // A null item is how the iterator reports its end.
        if (!item) {
          std::free(key);
          break;
        }
        // Keys are repaired before they are added, so two keys that become equal through repair
        // count as one and the later value wins.
        std::string k = lossy_utf8(take_c_string(key));
        auto value = convert(item, depth + 1);
        if (!value) {
          ok = false;
          // Leaves the loop instead of returning, so that the iterator is still freed below.
          break;
        }
        builder.add(std::move(k), std::move(*value));
      }
      std::free(it);
      if (!ok) return std::nullopt;
      return builder.take();
    }
    default:
      return std::nullopt;
  }
}

// Reads a big-endian number: the bytes 01 02 give 1 * 256 + 2 = 258. It checks no bounds; the
// caller must make sure that at + width lies inside b and that width is at most 8.
uint64_t read_be(std::string_view b, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// True when a UTF-16 text object of a binary property list holds U+0000. libplist aborts
// the whole process when asked for such a dictionary key, so these lists are refused
// before it sees them. Anything malformed is left for libplist to refuse.
bool binary_has_nul_text(std::string_view b) {
  // Room for the 8-byte header and the 32-byte trailer; with less, the trailer reads below would
  // leave the buffer.
  if (b.size() < 8 + 32) return false;
  const size_t trailer = b.size() - 32;
  // The trailer holds the width of an offset table entry in byte 6, the object count in bytes 8 to
  // 15 and the table's position in bytes 24 to 31.
  const size_t offset_size = static_cast<unsigned char>(b[trailer + 6]);
  const uint64_t objects = read_be(b, trailer + 8, 8);
  const uint64_t table = read_be(b, trailer + 24, 8);
  if (offset_size == 0 || offset_size > 8 || table >= trailer) return false;
  // Dividing avoids the overflow that objects * offset_size could have. Once this holds, each
  // table entry read in the loop ends at or before the trailer.
  if (objects > (trailer - table) / offset_size) return false;
  for (uint64_t i = 0; i < objects; ++i) {
    const uint64_t at = read_be(b, static_cast<size_t>(table + i * offset_size), offset_size);
    if (at >= trailer) continue;
    const unsigned char marker = static_cast<unsigned char>(b[at]);
    // The high half of the marker byte is the object's type, 6 being UTF-16 text. The low half is
    // its length in 16-bit units, where 15 means that an integer object with the real length
    // follows.
    if ((marker & 0xF0) != 0x60) continue;
    uint64_t count = marker & 0x0F;
    uint64_t start = at + 1;
    if (count == 0x0F) {
      if (start >= trailer) continue;
      const unsigned char int_marker = static_cast<unsigned char>(b[start]);
      // The low half is the power of two of the integer's width. For the bytes 6F 11 01 00 the
      // width is 2, the count 256, and the text starts at at + 4.
      const size_t width = size_t{1} << (int_marker & 0x0F);
      if ((int_marker & 0xF0) != 0x10 || width > 8 || start + 1 + width > trailer) continue;
      count = read_be(b, start + 1, width);
      start += 1 + width;
    }
    // start cannot be past trailer here, so the subtraction does not wrap, and halving the room
    // avoids overflow in 2 * count.
    if (count > (trailer - start) / 2) continue;
    // Steps by whole units, because one zero byte is normal: the letter A is 00 41. Only a unit
    // with both bytes zero is U+0000.
    for (uint64_t k = 0; k < count; ++k)
      if (b[start + 2 * k] == 0 && b[start + 2 * k + 1] == 0) return true;
  }
  return false;
}

std::optional<PlistValue> from_libplist(std::string_view bytes, bool binary) {
  // libplist takes the length as 32 bits, so a larger input would be cut by the cast below.
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  // XML forbids the NUL character; libplist would pass it into texts it then asserts on.
  if (!binary && bytes.find('\0') != std::string_view::npos) return std::nullopt;
  if (binary && binary_has_nul_text(bytes)) return std::nullopt;
  plist_t root = nullptr;
  const auto length = static_cast<uint32_t>(bytes.size());
  if (binary)
    plist_from_bin(bytes.data(), length, &root);
  else
    plist_from_xml(bytes.data(), length, &root);
  // Owns the tree before convert runs, so it is freed on every way out.
  PlistHandle handle(root);
  if (!root) return std::nullopt;
  return convert(root, 0);
}

std::string_view skip_bom(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

// ---- the old text form ----

void append_utf8(std::string& out, uint32_t cp) {
  // Surrogate halves and numbers beyond Unicode have no valid UTF-8 form, so U+FFFD is written
  // instead. The branches below choose one to four bytes by size: U+00E9 becomes C3 A9.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The slash counts as a word character, so paths need no quotes. It also means that a comment mark
// touching a word belongs to it: a//b is one string, while a //b is a followed by a comment.
bool is_unquoted_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// Reads the text with a single cursor, i_, which each method leaves just past what it has
// consumed. There is no backtracking: after a failure the cursor stays where it was and the parse
// is abandoned. The reader only views the text, so the caller must keep it alive until document
// returns.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : s_(text) {}

  // Accepts one value with nothing but space and comments after it, or bare pairs. For "a = 1; b =
  // 2;" the first value is the string a; the "=" after it turns it into the first key, and the
  // result is a dictionary of a and b. Numbers stay strings here: 1 is read as "1". Empty input is
  // refused.
  std::optional<PlistValue> document() {
    if (!skip_space()) return std::nullopt;
    if (at_end()) return std::nullopt;
    auto first = value(0);
    if (!first || !skip_space()) return std::nullopt;
    if (at_end()) return first;
    // A file of bare "key = value;" pairs (the strings-file layout) is one dictionary.
    if (first->kind != PlistValue::Kind::String || s_[i_] != '=') return std::nullopt;
    DictBuilder dict;
    std::string key = std::move(first->text);
    for (;;) {
      // Also succeeds in front of a "}", but no key can start with one, so a stray brace is
      // refused by string_value below.
      if (!entry_rest(dict, std::move(key), 0)) return std::nullopt;
      if (!skip_space()) return std::nullopt;
      if (at_end()) return dict.take();
      auto next = string_value();
      if (!next) return std::nullopt;
      key = std::move(*next);
    }
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }

  // Skips white space and comments; false on a comment that never ends.
  bool skip_space() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        size_t nl = s_.find('\n', i_);
        i_ = nl == std::string_view::npos ? s_.size() : nl + 1;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        size_t end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) return false;
        i_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // The first character decides the kind. The caller must have skipped white space already, since
  // a space here is not the start of a value.
  std::optional<PlistValue> value(int depth) {
    if (depth > kMaxDepth || at_end()) return std::nullopt;
    char c = s_[i_];
    if (c == '{') return dict(depth);
    if (c == '(') return array(depth);
    if (c == '<') return data();
    auto text = string_value();
    if (!text) return std::nullopt;
    PlistValue v;
    v.kind = PlistValue::Kind::String;
    v.text = std::move(*text);
    return v;
  }

  // After a key: "=", the value and ";" (which may be left out before "}" or the end).
  bool entry_rest(DictBuilder& dict, std::string key, int depth) {
    if (!skip_space() || at_end() || s_[i_] != '=') return false;
    ++i_;
    if (!skip_space()) return false;
    auto v = value(depth + 1);
    if (!v || !skip_space()) return false;
    // Stored before the ending is checked; a bad ending fails the whole parse, so the entry is
    // then never seen.
    dict.add(std::move(key), std::move(*v));
    if (!at_end() && s_[i_] == ';') {
      ++i_;
      return true;
    }
    return at_end() || s_[i_] == '}';
  }

  std::optional<PlistValue> dict(int depth) {
    ++i_;  // '{'
    DictBuilder d;
    for (;;) {
      if (!skip_space() || at_end()) return std::nullopt;
      if (s_[i_] == '}') {
        ++i_;
        return d.take();
      }
      auto key = string_value();
      if (!key) return std::nullopt;
      if (!entry_rest(d, std::move(*key), depth)) return std::nullopt;
      // entry_rest accepts the end of the input for the sake of bare pairs; inside braces it means
      // that the closing one is missing.
      if (at_end()) return std::nullopt;
    }
  }

  // A comma may follow the last element, so (a, b,) has two elements. (a,,b) is refused, because
  // no value can start at a comma.
  std::optional<PlistValue> array(int depth) {
    ++i_;  // '('
    PlistValue a;
    a.kind = PlistValue::Kind::Array;
    for (;;) {
      if (!skip_space() || at_end()) return std::nullopt;
      if (s_[i_] == ')') {
        ++i_;
        return a;
      }
      auto v = value(depth + 1);
      if (!v || !skip_space() || at_end()) return std::nullopt;
      a.items.push_back(std::move(*v));
      if (s_[i_] == ',')
        ++i_;
      else if (s_[i_] != ')')
        return std::nullopt;
    }
  }

  // Pairs hex digits into bytes, with high holding the first digit of a pair, or -1 between pairs.
  // White space may fall anywhere, even within a pair: <0f a 1> gives the bytes 0F A1. An odd
  // number of digits is refused at the closing mark.
  std::optional<PlistValue> data() {
    ++i_;  // '<'
    PlistValue d;
    d.kind = PlistValue::Kind::Data;
    int high = -1;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '>') {
        if (high >= 0) return std::nullopt;
        return d;
      }
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      int h = hex_digit(c);
      if (h < 0) return std::nullopt;
      if (high < 0) {
        high = h;
      } else {
        d.text += static_cast<char>(high * 16 + h);
        high = -1;
      }
    }
    return std::nullopt;
  }

  // Reads a key or a plain value. An unquoted word needs at least one character; the empty string
  // can only be written in quotes.
  std::optional<std::string> string_value() {
    if (at_end()) return std::nullopt;
    char c = s_[i_];
    if (c == '"' || c == '\'') return quoted(c);
    size_t start = i_;
    while (i_ < s_.size() && is_unquoted_char(s_[i_])) ++i_;
    if (i_ == start) return std::nullopt;
    return std::string(s_.substr(start, i_ - start));
  }

  // Reads up to the matching quote; the other kind of quote is ordinary text inside. A string that
  // is never closed yields nothing.
  std::optional<std::string> quoted(char quote) {
    ++i_;
    std::string out;
    uint32_t pending_high = 0;  // a high surrogate waiting for its low half
    // Must run before anything else is appended, so that an unpaired high half leaves its U+FFFD
    // in the right place in the text.
    auto flush_high = [&] {
      if (pending_high) append_utf8(out, 0xFFFD);
      pending_high = 0;
    };
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == quote) {
        flush_high();
        return out;
      }
      if (c != '\\') {
        flush_high();
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return std::nullopt;
      char e = s_[i_++];
      if (e == 'U') {
        uint32_t cp = 0;
        int digits = 0;
        // Takes one to four digits, so \U41 is already the letter A. Without any digit the U
        // itself is kept.
        while (digits < 4 && i_ < s_.size() && hex_digit(s_[i_]) >= 0) {
          cp = cp * 16 + static_cast<uint32_t>(hex_digit(s_[i_++]));
          ++digits;
        }
        if (digits == 0) {
          flush_high();
          out += 'U';
        } else if (cp >= 0xD800 && cp <= 0xDBFF) {
          flush_high();
          pending_high = cp;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF && pending_high) {
          // Joins the halves into one code point: \Ud83d\Ude00 gives 0x10000 + (0x3D << 10) +
          // 0x200 = 0x1F600.
          append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (cp - 0xDC00));
          pending_high = 0;
        } else {
          flush_high();
          // A low half without a high one also lands here, and append_utf8 turns it into U+FFFD.
          append_utf8(out, cp);
        }
        continue;
      }
      flush_high();
      if (e >= '0' && e <= '7') {
        // Up to three octal digits: \101 is 65, the letter A, and in \1012 the 2 is ordinary text.
        // The number is written as a code point, so the largest, \777, is U+01FF.
        uint32_t cp = static_cast<uint32_t>(e - '0');
        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
          cp = cp * 8 + static_cast<uint32_t>(s_[i_++] - '0');
        append_utf8(out, cp);
        continue;
      }
      switch (e) {
        case 'a':
          out += '\a';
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
        case 'v':
          out += '\v';
          break;
        default:
          // Any other escaped character stands for itself, which is how quotes and backslashes are
          // written.
          out += e;
          break;
      }
    }
    return std::nullopt;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

// Searches in order, so the cost grows with the number of keys. The pointer leads into this
// value's own items and is invalid once they change or the value is destroyed.
const PlistValue* PlistValue::find(std::string_view key) const {
  if (kind != Kind::Dict) return nullptr;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

// Does not convert other kinds: a number stored as Integer gives nothing, though the text form
// would have held it as a string.
std::optional<std::string> PlistValue::find_string(std::string_view key) const {
  const PlistValue* v = find(key);
  if (!v || v->kind != Kind::String) return std::nullopt;
  return v->text;
}

PlistForm detect_plist_form(std::string_view bytes) {
  // Checked before the byte-order mark is skipped, so a mark in front of "bplist" makes the input
  // text. Empty or blank input counts as text too, and parse_text_plist then refuses it.
  if (bytes.substr(0, 6) == "bplist") return PlistForm::Binary;
  bytes = skip_bom(bytes);
  size_t b = bytes.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return PlistForm::Text;
  bytes.remove_prefix(b);
  if (bytes.substr(0, 2) == "<?" || bytes.substr(0, 2) == "<!" || bytes.substr(0, 6) == "<plist")
    return PlistForm::Xml;
  return PlistForm::Text;
}

std::optional<PlistValue> parse_plist(std::string_view bytes) {
  switch (detect_plist_form(bytes)) {
    case PlistForm::Binary:
      return from_libplist(bytes, true);
    case PlistForm::Xml:
      return from_libplist(bytes, false);
    case PlistForm::Text:
      return parse_text_plist(bytes);
  }
  return std::nullopt;
}

std::optional<PlistValue> parse_xml_plist(std::string_view bytes) {
  if (detect_plist_form(bytes) != PlistForm::Xml) return std::nullopt;
  return from_libplist(bytes, false);
}

std::optional<PlistValue> parse_text_plist(std::string_view bytes) {
  bytes = skip_bom(bytes);
  // Valid text is parsed in place. Otherwise a repaired copy is parsed, which has to be a named
  // variable because the reader only views it.
  if (is_valid_utf8(bytes)) return TextReader(bytes).document();
  std::string text = lossy_utf8(bytes);
  return TextReader(text).document();
}

std::optional<PlistValue> read_plist_file(const fs::path& path) {
  int fd;
  do {
    // Non-blocking, so a FIFO planted at the path cannot hang the reader.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat st;
  // Refuses folders, devices and FIFOs, and files already too large, before anything is read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) <= kMaxFileBytes;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only a clean end of file counts; after a read error the bytes gathered so far are
      // discarded.
      ok = n == 0;
      break;
    }
    // Checked again while reading, since the file may have grown after fstat. Exactly 64 MiB is
    // still accepted.
    if (bytes.size() + static_cast<size_t>(n) > kMaxFileBytes) {
      ok = false;
      break;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);  // read-only: nothing to lose on a failed close
  if (!ok) return std::nullopt;
  return parse_plist(bytes);
}

}  // namespace sorvane
