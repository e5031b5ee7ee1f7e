#pragma once
// Property lists in all three of Apple's forms: binary ("bplist00"), XML and the old
// text form ({ key = value; } and ( a, b )). The form is told from the content, never
// from a file name. Binary and XML are read by libplist, the text form by our own reader.
// Every reader returns nothing for input it cannot read; none of them throws.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

namespace fs = std::filesystem;

struct PlistValue {
  enum class Kind { Boolean, Integer, Real, String, Data, Date, Uid, Array, Dict };

  Kind kind = Kind::String;
  bool boolean = false;
  // Integer: the value as a signed 64-bit number (the binary form's own reading).
  // Uid: the identifier's bits.
  int64_t integer = 0;
  // Real: the value. Date: seconds since 2001-01-01 00:00:00 UTC.
  double real = 0.0;
  // String: the text (UTF-8, invalid sequences replaced by U+FFFD). Data: the raw bytes.
  std::string text;
  // Array: the elements in order. Dict: the values, parallel to `keys`.
  std::vector<PlistValue> items;
  // Dict only: the keys, each once (a key given twice keeps its last value).
  std::vector<std::string> keys;

  bool is(Kind k) const { return kind == k; }
  // Dict only: the value stored under `key`, or null (also for any other kind).
  const PlistValue* find(std::string_view key) const;
  // Dict only: the string stored under `key`, or nothing when missing or of another kind.
  std::optional<std::string> find_string(std::string_view key) const;
};

enum class PlistForm { Binary, Xml, Text };

// Binary when the bytes begin with "bplist"; XML when, after an optional UTF-8
// byte-order mark and white space, they begin with "<?", "<!" or "<plist"; else text.
PlistForm detect_plist_form(std::string_view bytes);

// Reads a property list of any form. Nothing when the bytes are not one, or when it
// nests deeper than 512 levels.
std::optional<PlistValue> parse_plist(std::string_view bytes);
// Reads only the XML form (what `defaults export` and `diskutil -plist` print).
std::optional<PlistValue> parse_xml_plist(std::string_view bytes);
// Reads only the old text form.
std::optional<PlistValue> parse_text_plist(std::string_view bytes);

// Reads a whole file (at most 64 MiB) and parses it with parse_plist. Nothing when the
// file cannot be opened or read, is larger, or does not parse.
std::optional<PlistValue> read_plist_file(const fs::path& path);

}  // namespace sorvane
