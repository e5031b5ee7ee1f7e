#pragma once
// Text helpers shared by every subsystem: UTF-8 checks, lossy decoding, path to text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

namespace fs = std::filesystem;

bool is_valid_utf8(std::string_view bytes);
// Each invalid sequence becomes U+FFFD (one per maximal invalid subpart).
std::string lossy_utf8(std::string_view bytes);
// A path as text for documents, messages and outside programs' arguments.
std::string path_text(const fs::path& p);
// ASCII-only lower-casing.
std::string ascii_lower(std::string_view s);
// Unicode full lower-case mapping of UTF-8 text (invalid bytes become U+FFFD first).
std::string unicode_lower(std::string_view text);
// Unicode full upper-case mapping of valid UTF-8 text; the text as it is when ICU fails.
std::string unicode_upper(std::string_view text);
// Trims Unicode-agnostic ASCII white space (space, \t, \n, \r, \v, \f).
std::string_view trim_ascii(std::string_view s);
// Trims the Unicode White_Space characters from both ends of UTF-8 text (invalid bytes
// are kept as they are).
std::string_view trim_unicode_space(std::string_view text);
// The words of UTF-8 text split at runs of Unicode White_Space characters; no empty words.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// A text beginning with "~/" becomes `home` joined with the rest (a doubled separator
// after "~" stays inside, it never drops `home`); any other text is taken unchanged,
// including a lone "~" and "~user/...".
fs::path expand_home(std::string_view text, const fs::path& home);

// A path as an outside program's operand that the program can never read as one of its
// options: a path that does not start with "/" gets "./" in front ("" gives "./"). The
// caller picks the text: the path's own bytes when the program must reach that very
// file, path_text() when the program is to be given valid UTF-8.
std::string path_operand(std::string_view path);

// Unsigned whole numbers in base 10 or 16: an optional single leading "+", then digits
// only; a lone sign, any other character or overflow gives nothing.
std::optional<uint64_t> parse_unsigned(std::string_view text, int base = 10);

}  // namespace sorvane
