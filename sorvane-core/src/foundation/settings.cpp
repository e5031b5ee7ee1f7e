/*
 * Turns settings.json into a Settings value and back, and applies typed values to single fields,
 * all driven by one table, kFields, whose entries pair a reader, a writer and a setter. Loading
 * parses the text and lets read_record run the readers over a default Settings, so whatever the
 * file leaves out keeps its default. Saving first checks that texts and paths are UTF-8, then runs
 * the writers over the same table. Typed values take a separate road, through parsers that know
 * aliases and folder checks that loading does not repeat. The order of kFields is also the order
 * of the written file and of the array form, so moving an entry changes how an array is read.
 */
#include "foundation/settings.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <functional>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/file_read.hpp"
#include "foundation/guard.hpp"
#include "foundation/json_output.hpp"
#include "foundation/run_context.hpp"
#include "foundation/strict_json.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// Ties an enum value to its one spelling in the file. The same table serves read_choice and
// spelling_of, so what is written can be read back.
template <typename T>
struct Choice {
  T value;
  const char* spelling;
};

// The order counts twice: error messages list the spellings in it, and spelling_of falls back to
// the first entry.
constexpr std::array<Choice<PairPolicy>, 3> kPairPolicies{{
    {PairPolicy::Both, "both"},
    {PairPolicy::RawOnly, "raw-only"},
    {PairPolicy::JpegOnly, "jpeg-only"},
}};
constexpr std::array<Choice<CardFilter>, 3> kCardFilters{{
    {CardFilter::Raw, "raw"},
    {CardFilter::RawJpeg, "raw-jpeg"},
    {CardFilter::All, "all"},
}};
constexpr std::array<Choice<VerifyMethod>, 2> kVerifyMethods{{
    {VerifyMethod::Sha256, "sha256"},
    {VerifyMethod::Bytes, "bytes"},
}};

template <typename T, size_t N>
const char* spelling_of(const std::array<Choice<T>, N>& table, T value) {
  for (const Choice<T>& c : table) {
    if (c.value == value) return c.spelling;
  }
  // Reached only for a value that has no row in the table, so an enumerator added without a row
  // would be written under the first spelling.
  return table[0].spelling;
}

template <typename T, size_t N>
std::string expected_spellings(const std::array<Choice<T>, N>& table) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    // The last separator is " or ", the earlier ones are commas: three entries give "both",
    // "raw-only" or "jpeg-only", two give "sha256" or "bytes".
    if (i) out += i + 1 == N ? " or " : ", ";
    out += fmt::format("\"{}\"", table[i].spelling);
  }
  return out;
}

// The file takes the exact spelling, or an object whose one key is the spelling and whose
// value is null (the form a tagged writer may produce for a unit variant).
template <typename T, size_t N>
T read_choice(const JsonValue& v, const char* field, const std::array<Choice<T>, N>& table) {
  // Points into `v` rather than copying, and stays null when the value has neither accepted form,
  // which is how a wrong type is told apart from an unknown word.
  const std::string* word = nullptr;
  if (v.is_string()) {
    word = &v.as_string();
  } else if (v.is_object() && v.members().size() == 1 && v.members()[0].value.is_null()) {
    word = &v.members()[0].key;
  }
  if (!word) {
    throw v.fault(fmt::format("expected {} for {}, found {}", expected_spellings(table), field,
                              json_type_name(v.type())));
  }
  // Compared exactly, without the lower-casing and aliases of typed words: "RAW-ONLY" or "raw" in
  // the file is refused for pair_policy, though both are fine when typed.
  for (const Choice<T>& c : table) {
    if (*word == c.spelling) return c.value;
  }
  throw v.fault(fmt::format("unknown value `{}` for {}, expected {}", *word, field,
                            expected_spellings(table)));
}

std::optional<std::string> read_text(const JsonValue& v) { return v.as_optional_string(); }

// Takes the path as the file has it. The checks of parse_folder_setting are not repeated on
// loading, so a caller can't assume that the folder exists or is still a folder.
std::optional<fs::path> read_path(const JsonValue& v) {
  std::optional<std::string> text = v.as_optional_string();
  if (!text) return std::nullopt;
  return fs::path(*text);
}

// An unset text is written as null, not left out, so its key is in the file either way.
ordered_json write_text(const std::optional<std::string>& t) {
  return t ? ordered_json(*t) : ordered_json(nullptr);
}

// Writes the path's own bytes, which need not be UTF-8 on every file system; save_settings checks
// them beforehand.
ordered_json write_path(const std::optional<fs::path>& p) {
  return p ? ordered_json(p->native()) : ordered_json(nullptr);
}

// A value that is empty or only spaces clears the setting; otherwise the outer spaces go and the
// inner ones stay.
std::optional<std::string> parse_text_setting(std::string_view value) {
  std::string_view trimmed = trim_unicode_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> parse_email_setting(std::string_view value) {
  std::optional<std::string> text = parse_text_setting(value);
  // Only the presence of an '@' is asked for. A blank value skips the test, so the address can
  // still be cleared.
  if (text && text->find('@') == std::string::npos)
    throw Error(fmt::format("'{}' doesn't look like an email address", lossy_utf8(*text)));
  return text;
}

}  // namespace

std::optional<std::string> not_a_folder(std::string_view label, const fs::path& path) {
  struct stat st;
  // stat follows links, so a link to a folder passes. When it fails, only ENOTDIR is a refusal:
  // for a/photo.jpg/sub with photo.jpg a file, no folder could ever be made there. A path that is
  // simply missing gives ENOENT and is let through.
  if (::stat(path.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : errno != ENOTDIR) return std::nullopt;
  return fmt::format("The {} {} isn't a folder.", label, path_text(path));
}

namespace {

// Checks the place the path really leads to, but returns the path as typed, with the home folder
// expanded and links left in it. The resolved form serves the comparisons only. Each refusal is an
// Error carrying the label, and the setting keeps its old value because the setter assigns only
// after this returns.
std::optional<fs::path> parse_folder_setting(std::string_view value, std::string_view label,
                                             const SettingsInput& input) {
  std::string_view trimmed = trim_unicode_space(value);
  if (trimmed.empty()) return std::nullopt;
  fs::path path = expand_home(trimmed, input.home);
  fs::path resolved;
  try {
    resolved = resolve_path(path);
  } catch (const std::exception&) {
    throw Error(fmt::format("The {} must be a full path, like /Users/you/Pictures/Folder", label));
  }
  if (has_protected_component(resolved))
    throw Error(
        fmt::format("The {} can't be inside a Photos library or a Lightroom catalog.", label));
  for (const fs::path& card : list_camera_cards(input.volumes_root)) {
    // The volumes root may itself sit behind a link; compare resolved with resolved.
    fs::path card_resolved = card;
    // A card whose path can't be resolved is still compared, under the path it was listed with.
    try {
      card_resolved = resolve_path(card);
    } catch (const std::exception&) {
    }
    if (path_inside(resolved, card_resolved) || path_inside(resolved, card))
      throw Error(fmt::format("The {} can't be on a camera card.", label));
  }
  if (std::optional<std::string> refusal = not_a_folder(label, path)) throw Error(*refusal);
  return path;
}

// Declared ahead because settings_record refers to it, while its definition needs support_record
// and read_record from further down.
SupportContact read_support(const JsonValue& v);

// The accessors of one member, for the table below.
#define SORVANE_TEXT_FIELD(set_key, file_key, member, parser)                               \
  SettingField {                                                                            \
    set_key, file_key, true,                                                                \
        [](Settings& s, const JsonValue& v) { s.support.member = read_text(v); },           \
        [](const Settings& s) { return write_text(s.support.member); },                     \
        [](Settings& s, std::string_view value, const SettingsInput&) {                     \
          s.support.member = parser(value);                                                 \
        }                                                                                   \
  }
#define SORVANE_FOLDER_FIELD(set_key, file_key, member, label)                              \
  SettingField {                                                                            \
    set_key, file_key, false, [](Settings& s, const JsonValue& v) { s.member = read_path(v); }, \
        [](const Settings& s) { return write_path(s.member); },                             \
        [](Settings& s, std::string_view value, const SettingsInput& input) {               \
          s.member = parse_folder_setting(value, label, input);                             \
        }                                                                                   \
  }
#define SORVANE_BOOL_FIELD(set_key, file_key, member)                                       \
  SettingField {                                                                            \
    set_key, file_key, false, [](Settings& s, const JsonValue& v) { s.member = v.as_bool(); }, \
        [](const Settings& s) { return ordered_json(s.member); },                           \
        [](Settings& s, std::string_view value, const SettingsInput&) {                     \
          s.member = parse_bool_setting(value);                                             \
        }                                                                                   \
  }
// The lambdas capture nothing, as in the macros above, because SettingField stores plain function
// pointers. Typing goes through `parser` and writing through `spelling`, so an alias never reaches
// the file: "raw" typed for pair-policy is saved as "raw-only".
#define SORVANE_CHOICE_FIELD(set_key, file_key, member, table, parser)                      \
  SettingField {                                                                            \
    set_key, file_key, false,                                                               \
        [](Settings& s, const JsonValue& v) { s.member = read_choice(v, file_key, table); }, \
        [](const Settings& s) { return ordered_json(spelling(s.member)); },                 \
        [](Settings& s, std::string_view value, const SettingsInput&) {                     \
          s.member = parser(value);                                                         \
        }                                                                                   \
  }

// A new field goes in here and as a member of Settings or SupportContact; a text or path also
// needs its own check in save_settings. Add it at the end to keep the positions that an array-form
// file relies on.
const SettingField kFields[] = {
    SORVANE_TEXT_FIELD("support-name", "name", name, parse_text_setting),
    SORVANE_TEXT_FIELD("support-phone", "phone", phone, parse_text_setting),
    SORVANE_TEXT_FIELD("support-email", "email", email, parse_email_setting),
    SORVANE_FOLDER_FIELD("watched-folder", "watched_folder", watched_folder, "watched folder"),
    SORVANE_FOLDER_FIELD("backup-folder", "backup_folder", backup_folder, "backup folder"),
    SORVANE_BOOL_FIELD("card-prompt", "card_prompt", card_prompt),
    SORVANE_BOOL_FIELD("send-originals", "send_originals", send_originals),
    SORVANE_CHOICE_FIELD("pair-policy", "pair_policy", pair_policy, kPairPolicies,
                         parse_pair_policy),
    SORVANE_BOOL_FIELD("carry-metadata", "carry_metadata", carry_metadata),
    SORVANE_BOOL_FIELD("skip-sent", "skip_sent", skip_sent),
    SORVANE_CHOICE_FIELD("card-filter", "card_filter", card_filter, kCardFilters,
                         parse_card_filter),
    SORVANE_BOOL_FIELD("card-new-only", "card_new_only", card_new_only),
    SORVANE_BOOL_FIELD("card-backup", "card_backup", card_backup),
    SORVANE_CHOICE_FIELD("verify", "verify", verify, kVerifyMethods, parse_verify_method),
};

#undef SORVANE_TEXT_FIELD
#undef SORVANE_FOLDER_FIELD
#undef SORVANE_BOOL_FIELD
#undef SORVANE_CHOICE_FIELD

// A record's fields in order: a key and how its value is stored.
template <typename Record>
struct RecordField {
  const char* key;
  // A std::function rather than a pointer, since the setters made in support_record capture the
  // table's reader.
  std::function<void(Record&, const JsonValue&)> set;
};

std::vector<RecordField<SupportContact>> support_record() {
  std::vector<RecordField<SupportContact>> out;
  for (const SettingField& f : kFields) {
    if (!f.in_support) continue;
    // The table's readers want a whole Settings, so the contact is moved into a temporary one and
    // back out. Moving it in first keeps the fields already read: without that, reading the phone
    // would wipe the name. If the reader throws, the contact is left emptied, but read_record then
    // drops its record anyway.
    out.push_back({f.file_key, [read = f.read](SupportContact& c, const JsonValue& v) {
                     Settings s;
                     s.support = std::move(c);
                     read(s, v);
                     c = std::move(s.support);
                   }});
  }
  return out;
}

// Puts support at position 0 and the eleven other fields after it in table order, so in the array
// form watched_folder is item 1 and verify is item 11.
std::vector<RecordField<Settings>> settings_record() {
  std::vector<RecordField<Settings>> out{
      {"support", [](Settings& s, const JsonValue& v) { s.support = read_support(v); }}};
  for (const SettingField& f : kFields) {
    if (!f.in_support) out.push_back({f.file_key, f.read});
  }
  return out;
}

// A record is an object (known keys once each, unknown keys skipped with their values) or
// an array of its fields in order, missing trailing fields left at their defaults.
template <typename Record>
Record read_record(const JsonValue& v, const char* type_name,
                   const std::vector<RecordField<Record>>& fields) {
  Record record;
  const size_t n = fields.size();
  if (v.is_object()) {
    // One flag per known field. Unknown keys match no field and set no flag, so they may repeat.
    std::vector<bool> seen(n, false);
    for (const JsonMember& m : v.members()) {
      for (size_t i = 0; i < n; ++i) {
        if (m.key != fields[i].key) continue;
        if (seen[i]) throw JsonError(fmt::format("duplicate field `{}`", m.key), m.key_position);
        seen[i] = true;
        fields[i].set(record, m.value);
      }
    }
    return record;
  }
  if (v.is_array()) {
    const std::vector<JsonValue>& items = v.items();
    // Tested before any item is read, and it also keeps fields[i] below in range. With the twelve
    // fields of Settings, a thirteenth item is the one reported.
    if (items.size() > n) {
      throw items[n].fault(
          fmt::format("too many elements: {} has at most {} fields", type_name, n));
    }
    for (size_t i = 0; i < items.size(); ++i) fields[i].set(record, items[i]);
    return record;
  }
  throw v.fault(fmt::format("expected {} (an object or an array), found {}", type_name,
                            json_type_name(v.type())));
}

SupportContact read_support(const JsonValue& v) {
  // Built on the first call and shared by later ones; the table it comes from never changes.
  static const std::vector<RecordField<SupportContact>> kSupport = support_record();
  return read_record(v, "struct SupportContact", kSupport);
}

std::string read_error(const fs::path& path, const std::string& reason) {
  return fmt::format("Can't read settings at {}: {}", path_text(path), reason);
}

// Nullopt when the file does not exist; throws the single "Can't read" message otherwise.
std::optional<std::string> read_settings_file(const fs::path& path) {
  std::optional<std::string> text;
  try {
    text = read_file_if_exists(path);
  } catch (const Error& e) {
    throw Error(read_error(path, e.one_line()));
  }
  if (text && !is_valid_utf8(*text)) throw Error(read_error(path, "the file is not valid UTF-8"));
  return text;
}

// The words in the table must be lower-case, since the typed word is lowered before the
// comparison. The word is not trimmed, so " raw" is refused. `message` must have a single {} for
// the word, and is checked only at run time because it arrives as a parameter.
template <typename T, size_t N>
T parse_word(std::string_view word, const std::array<std::pair<const char*, T>, N>& words,
             const char* message) {
  const std::string lowered = ascii_lower(word);
  for (const auto& [spelled, value] : words) {
    if (lowered == spelled) return value;
  }
  throw Error(fmt::format(fmt::runtime(message), lossy_utf8(word)));
}

void require_utf8(const std::optional<std::string>& text, const char* field) {
  if (text && !is_valid_utf8(*text)) {
    throw Error(fmt::format("can't save settings: {} is not valid UTF-8", field));
  }
}

// Paths go through the text check above, on the same bytes that write_path would store.
void require_utf8(const std::optional<fs::path>& path, const char* field) {
  if (path) require_utf8(std::optional<std::string>(path->native()), field);
}

}  // namespace

std::span<const SettingField> settings_fields() { return kFields; }

// The key must match exactly, case included. The pointer leads into the static table, so it stays
// valid and is not the caller's to free.
const SettingField* find_setting_field(std::string_view set_key) {
  for (const SettingField& f : kFields) {
    if (set_key == f.set_key) return &f;
  }
  return nullptr;
}

bool parse_bool_setting(std::string_view value) {
  std::string word = ascii_lower(value);
  if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
  if (word == "0" || word == "no" || word == "off" || word == "false") return false;
  throw Error(fmt::format("expected true or false, got '{}'", lossy_utf8(value)));
}

const char* spelling(PairPolicy value) { return spelling_of(kPairPolicies, value); }
const char* spelling(CardFilter value) { return spelling_of(kCardFilters, value); }
const char* spelling(VerifyMethod value) { return spelling_of(kVerifyMethods, value); }

// Several words may lead to one value: "JPG" is lowered to "jpg" and gives JpegOnly, which is
// later written as "jpeg-only".
PairPolicy parse_pair_policy(std::string_view word) {
  static constexpr std::array<std::pair<const char*, PairPolicy>, 6> kWords{{
      {"both", PairPolicy::Both},
      {"raw", PairPolicy::RawOnly},
      {"raw-only", PairPolicy::RawOnly},
      {"jpg", PairPolicy::JpegOnly},
      {"jpeg", PairPolicy::JpegOnly},
      {"jpeg-only", PairPolicy::JpegOnly},
  }};
  return parse_word(word, kWords, "unknown pair policy '{}' (use both, raw-only or jpeg-only)");
}

CardFilter parse_card_filter(std::string_view word) {
  static constexpr std::array<std::pair<const char*, CardFilter>, 5> kWords{{
      {"raw", CardFilter::Raw},
      {"raw-jpeg", CardFilter::RawJpeg},
      {"raw+jpeg", CardFilter::RawJpeg},
      {"photos", CardFilter::RawJpeg},
      {"all", CardFilter::All},
  }};
  return parse_word(word, kWords, "unknown card filter '{}' (use raw, raw-jpeg or all)");
}

VerifyMethod parse_verify_method(std::string_view word) {
  static constexpr std::array<std::pair<const char*, VerifyMethod>, 6> kWords{{
      {"sha256", VerifyMethod::Sha256},
      {"sha-256", VerifyMethod::Sha256},
      {"hash", VerifyMethod::Sha256},
      {"bytes", VerifyMethod::Bytes},
      {"byte", VerifyMethod::Bytes},
      {"compare", VerifyMethod::Bytes},
  }};
  return parse_word(word, kWords, "unknown verify method '{}' (use sha256 or bytes)");
}

Settings parse_settings_text(std::string_view text) {
  // Duplicates are judged here, not by the reader: a repeated unknown key is skipped.
  const JsonValue doc = parse_strict_json(text, JsonDuplicates::Keep);
  static const std::vector<RecordField<Settings>> kSettings = settings_record();
  return read_record(doc, "struct Settings", kSettings);
}

Settings load_settings(const fs::path& support_dir) {
  const fs::path path = support_dir / "settings.json";
  std::optional<std::string> text = read_settings_file(path);
  // A missing file is an ordinary first run. An unreadable one has already thrown above, outside
  // the try, so it is not called damaged.
  if (!text) return Settings{};
  try {
    return parse_settings_text(*text);
  } catch (Error& e) {
    // Adds to the caught error itself, hence the non-const reference; the bare throw then passes
    // on that same object with its type and the parser's reason intact.
    e.context(fmt::format("The settings file is damaged ({}). Fix or remove it, then try again.",
                          path_text(path)));
    throw;
  }
}

std::string settings_to_text(const Settings& s) {
  ordered_json support = ordered_json::object();
  ordered_json doc = ordered_json::object();
  // ordered_json keeps keys in the order they were first set, so this null reserves the first
  // place, and the assignment after the loop fills it without moving it.
  doc["support"] = nullptr;  // first in the file
  // Fields at their defaults are written too. That makes the 18 lines: two outer braces, five for
  // support and eleven for the rest.
  for (const SettingField& f : kFields) (f.in_support ? support : doc)[f.file_key] = f.write(s);
  doc["support"] = std::move(support);
  return pretty_json(doc);
}

void save_settings(const RunContext& context, const Settings& settings) {
  // Written text that is not UTF-8 would make a file every later command refuses to read.
  require_utf8(settings.support.name, "support name");
  require_utf8(settings.support.phone, "support phone");
  require_utf8(settings.support.email, "support email");
  require_utf8(settings.watched_folder, "watched_folder");
  require_utf8(settings.backup_folder, "backup_folder");
  // Reached only when the checks above have passed, so a refused value leaves the existing file as
  // it was.
  const Guard guard = Guard::create(context);
  guard.write_atomic(context.support_dir / "settings.json", settings_to_text(settings));
}

}  // namespace sorvane
