#pragma once
// The user's choices, kept in settings.json in the support folder.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/json_output.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;
class JsonValue;

enum class PairPolicy { Both, RawOnly, JpegOnly };
enum class CardFilter { Raw, RawJpeg, All };
enum class VerifyMethod { Sha256, Bytes };

// The spellings used in settings.json and in documents: "both", "raw-jpeg", "sha256"...
const char* spelling(PairPolicy value);
const char* spelling(CardFilter value);
const char* spelling(VerifyMethod value);

// Words typed by the user (ASCII case-insensitive, with aliases). Throw Error whose
// message is the fixed refusal, e.g. "unknown pair policy 'x' (use both, raw-only or jpeg-only)".
PairPolicy parse_pair_policy(std::string_view word);
CardFilter parse_card_filter(std::string_view word);
VerifyMethod parse_verify_method(std::string_view word);

struct SupportContact {
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
};

struct Settings {
  SupportContact support;
  std::optional<fs::path> watched_folder;
  std::optional<fs::path> backup_folder;
  bool card_prompt = true;
  bool send_originals = true;
  PairPolicy pair_policy = PairPolicy::Both;
  bool carry_metadata = true;
  bool skip_sent = true;
  CardFilter card_filter = CardFilter::RawJpeg;
  bool card_new_only = true;
  bool card_backup = true;
  VerifyMethod verify = VerifyMethod::Sha256;
};

// What `settings set` checks a folder against: "~/" expands to `home`, and no folder may
// be on a camera card under `volumes_root`.
struct SettingsInput {
  fs::path home;
  fs::path volumes_root;
};

// One field of the settings, the only place each is described: its `settings set` key,
// its key in settings.json (inside "support" for the contact fields), how the file form is
// read (throws the reader's fault) and written (texts as they stand), and how a typed
// value is parsed (throws Error with the fixed refusal). Defaults are those of Settings.
struct SettingField {
  const char* set_key;
  const char* file_key;
  bool in_support;
  void (*read)(Settings& settings, const JsonValue& value);
  ordered_json (*write)(const Settings& settings);
  void (*set)(Settings& settings, std::string_view value, const SettingsInput& input);
};

// "The {label} {path} isn't a folder." when something other than a folder is at `path`
// (links followed), or on the way to it, so that no folder can be made there: a photo
// given as the watched or backup folder. None when a folder or nothing is there (or it
// can't be examined). Never fails.
std::optional<std::string> not_a_folder(std::string_view label, const fs::path& path);

// Every field, in the file's order (the support contact first).
std::span<const SettingField> settings_fields();
// The field with this `settings set` key, or nullptr.
const SettingField* find_setting_field(std::string_view set_key);
// "1", "on", "yes", "true" and their opposites, ASCII case-insensitive; throws Error
// "expected true or false, got '<value>'".
bool parse_bool_setting(std::string_view value);

// Defaults when the file is missing; throws Error when it cannot be read or is damaged.
Settings load_settings(const fs::path& support_dir);
// Parses the text of a settings file (throws Error with the reader's fault description).
Settings parse_settings_text(std::string_view text);
// The written form (18 lines for the defaults, no final newline).
std::string settings_to_text(const Settings& settings);
// Writes settings.json through the guard.
void save_settings(const RunContext& context, const Settings& settings);

}  // namespace sorvane
