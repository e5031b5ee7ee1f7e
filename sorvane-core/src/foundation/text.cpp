/*
 * Provides the text helpers for bytes that may not be valid UTF-8: checking and repair,
 * white-space trimming and splitting, case mapping, and small path and number conversions. One
 * sequence decoder serves both the validity check and the repair, so the two agree on what is
 * invalid. One white-space matcher likewise serves trimming and splitting. Trimming and splitting
 * return views into the caller's buffer, which must outlive them.
 */
#include "foundation/text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <charconv>
#include <cstdint>
#include <optional>

namespace sorvane {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid; `bad` is set
// to the length of the maximal invalid subpart to skip (at least 1).
size_t utf8_seq(std::string_view s, size_t i, size_t& bad) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  // These bounds apply to the second byte only; later bytes take the full 80-BF range. Narrowing
  // them excludes overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    unsigned char d = byte(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) {
      // The k bytes before the offending one form the part to skip. In E2 82 41 the 41 fails at k
      // = 2, so one replacement covers E2 82 and the "A" survives.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

// Byte length of the White_Space character that starts `s`, or 0.
size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  unsigned char d = b(1), e = b(2);
  if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;  // U+1680
  // The range stops at 8A, so U+200B, the zero-width space, is not treated as white space.
  if (c == 0xE2 && d == 0x80 && (e <= 0x8A ? e >= 0x80 : (e == 0xA8 || e == 0xA9 || e == 0xAF)))
    return 3;                                         // U+2000-200A, 2028, 2029, 202F
  if (c == 0xE2 && d == 0x81 && e == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && d == 0x80 && e == 0x80) return 3;  // U+3000
  return 0;
}

// Byte length of the White_Space character that ends `s`, or 0.
size_t space_at_back(std::string_view s) {
  // The match must fill the whole suffix. For " ab" the three-byte suffix starts with a space of
  // length 1, which is not 3, so nothing is trimmed.
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (space_at_front(s.substr(s.size() - n)) == n) return n;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0, bad;
  while (i < bytes.size()) {
    size_t n = utf8_seq(bytes, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0, bad;
  while (i < bytes.size()) {
    size_t n = utf8_seq(bytes, i, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      // Writes U+FFFD, three bytes for as little as one bad byte, so the result can outgrow the
      // reserved size. `bad` is at least 1, which keeps the loop moving.
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

// Names that differ only in invalid bytes can give the same text, so the result cannot be turned
// back into the path.
std::string path_text(const fs::path& p) { return lossy_utf8(p.native()); }

// Bytes from 0x80 up stay untouched, so UTF-8 sequences remain intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_ascii(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::string_view trim_unicode_space(std::string_view text) {
  while (size_t n = space_at_front(text)) text.remove_prefix(n);
  while (size_t n = space_at_back(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  // Byte by byte is safe: every White_Space sequence starts with a byte that is never
  // the continuation of another character.
  for (size_t i = 0; i < text.size();) {
    if (size_t n = space_at_front(text.substr(i))) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
      i += n;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  // The last word has no white space after it to close it. Blank text gives an empty list, and
  // runs of white space yield no empty words.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Plain concatenation: path's operator/ would drop `home` when the rest itself starts
// with a separator ("~//x").
fs::path expand_home(std::string_view text, const fs::path& home) {
  // Only a leading "~/" is expanded; "~" alone and "~name/x" come back unchanged.
  if (text.size() < 2 || text[0] != '~' || text[1] != '/') return fs::path(std::string(text));
  std::string joined = home.native();
  // Adds a separator only where one is missing: "/home/u" with "~/x" gives "/home/u/x", and "/"
  // gives "/x".
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined.append(text.substr(2));
  return fs::path(std::move(joined));
}

std::string path_operand(std::string_view path) {
  std::string operand(path);
  // A relative name such as "-x" becomes "./-x", so a program receiving it cannot take it for an
  // option.
  if (!operand.starts_with('/')) operand.insert(0, "./");
  return operand;
}

std::optional<uint64_t> parse_unsigned(std::string_view text, int base) {
  // from_chars accepts no plus sign, so one is removed here; "++5" and "-5" still fail.
  if (text.starts_with("+")) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

using CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                                UErrorCode*);

// `text` (valid UTF-8) mapped by ICU; none when ICU cannot do it.
std::optional<std::string> map_case(std::string_view text, CaseMapping convert) {
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the user's language must not change how stems compare.
  UCaseMap* map = ucasemap_open("", 0, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Case mapping can change the byte length, so the buffer starts with some slack. If it is still
  // too small, ICU reports the needed length and the second attempt uses it.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU functions do nothing when handed a failed status, so the overflow must be cleared before
    // the retry.
    status = U_ZERO_ERROR;
    int32_t n = convert(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                        static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n) + 1, '\0');
      continue;
    }
    ucasemap_close(map);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  ucasemap_close(map);
  return std::nullopt;
}

}  // namespace

// Repairs the input first because map_case needs valid UTF-8. If ICU fails, only A-Z are lowered.
std::string unicode_lower(std::string_view text) {
  std::string valid = lossy_utf8(text);
  if (valid.empty()) return valid;
  std::optional<std::string> lower = map_case(valid, ucasemap_utf8ToLower);
  return lower ? std::move(*lower) : ascii_lower(valid);
}

std::string unicode_upper(std::string_view text) {
  return map_case(text, ucasemap_utf8ToUpper).value_or(std::string(text));
}

}  // namespace sorvane
