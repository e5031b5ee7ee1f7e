#pragma once
// Lightroom Classic's installation (bundle Info.plist and executable header), its running
// process (Rosetta flag and memory) and three of its stored preferences.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/report.hpp"
#include "foundation/plist.hpp"

namespace sorvane {

struct RunContext;

// "i386", "x86_64", "arm64", or "cpu0x..." in lower-case hexadecimal for any other type.
std::string cpu_type_name(uint32_t cpu_type);

// Processor names from the first bytes of a Mach-O file: a universal file's entries
// (at most 16, those beyond the bytes given skipped) or a single little-endian
// architecture; an empty list for anything else.
std::vector<std::string> executable_architectures(std::string_view bytes);

// The text of a scalar property-list value: "true"/"false", the shortest decimal of a
// real without exponent (2.0 gives "2"), an integer in decimal, a string as it is;
// nothing for arrays, dictionaries, data, dates and identifiers.
std::optional<std::string> plist_value_text(const PlistValue& value);

// installed, app_path, version, minimum_macos and architectures from the bundle at
// `lr_app_path`. Never fails.
void probe_lightroom_install(const RunContext& context, LightroomInfo& info);

// running_under_rosetta and memory_bytes from `pgrep -f` and `ps`; call only while
// Lightroom Classic is running. Never fails.
void probe_lightroom_process(const RunContext& context, LightroomInfo& info);

// gpu_setting, standard_preview_size and discard_1to1_previews from the raw preferences
// dictionary (may be null).
void read_lightroom_pref_values(const PlistValue* prefs, LightroomInfo& info);

// The ps "flags" word: bit 0x20000 (translated by Rosetta) of the hexadecimal number,
// every leading "0x" removed first; nothing when it is not hexadecimal.
std::optional<bool> parse_rosetta_flag(std::string_view flags_word);

// For each match text in order, `pgrep -f` with its first letter or digit bracketed;
// the first that runs gives its text before ".app" (all of it without ".app").
// A pgrep that cannot be started counts as not running. Never fails.
std::optional<std::string> first_running_app(const RunContext& context,
                                             const std::vector<std::string>& match_texts);

}  // namespace sorvane
