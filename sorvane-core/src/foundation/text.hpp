#pragma once
// Text helpers shared by every subsystem: UTF-8 checks, lossy decoding, path to text.

#include <filesystem>
#include <string>
#include <string_view>

namespace sorvane {

namespace fs = std::filesystem;

bool is_valid_utf8(std::string_view bytes);
// Each invalid sequence becomes U+FFFD (one per maximal invalid subpart).
std::string lossy_utf8(std::string_view bytes);
// A path as text for documents, messages and outside programs' arguments.
std::string path_text(const fs::path& p);
// ASCII-only lower-casing.
std::string ascii_lower(std::string_view s);
// Trims Unicode-agnostic ASCII white space (space, \t, \n, \r, \v, \f).
std::string_view trim_ascii(std::string_view s);

}  // namespace sorvane
