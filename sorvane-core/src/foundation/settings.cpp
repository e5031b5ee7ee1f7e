#include "foundation/settings.hpp"

#include <fmt/format.h>

#include <array>

#include "foundation/error.hpp"
#include "foundation/file_read.hpp"
#include "foundation/guard.hpp"
#include "foundation/json_output.hpp"
#include "foundation/run_context.hpp"
#include "foundation/strict_json.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

template <typename T>
struct Choice {
  T value;
  const char* spelling;
};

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
  return table[0].spelling;
}

template <typename T, size_t N>
std::string expected_spellings(const std::array<Choice<T>, N>& table) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    if (i) out += i + 1 == N ? " or " : ", ";
    out += fmt::format("\"{}\"", table[i].spelling);
  }
  return out;
}

// The file takes the exact spelling, or an object whose one key is the spelling and whose
// value is null (the form a tagged writer may produce for a unit variant).
template <typename T, size_t N>
T read_choice(const JsonValue& v, const char* field, const std::array<Choice<T>, N>& table) {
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
  for (const Choice<T>& c : table) {
    if (*word == c.spelling) return c.value;
  }
  throw v.fault(fmt::format("unknown value `{}` for {}, expected {}", *word, field,
                            expected_spellings(table)));
}

std::optional<std::string> read_text(const JsonValue& v) { return v.as_optional_string(); }

std::optional<fs::path> read_path(const JsonValue& v) {
  std::optional<std::string> text = v.as_optional_string();
  if (!text) return std::nullopt;
  return fs::path(*text);
}

constexpr std::array<const char*, 3> kSupportKeys{"name", "phone", "email"};
constexpr std::array<const char*, 12> kSettingsKeys{
    "support",        "watched_folder", "backup_folder",  "card_prompt",
    "send_originals", "pair_policy",    "carry_metadata", "skip_sent",
    "card_filter",    "card_new_only",  "card_backup",    "verify"};

void set_support_field(SupportContact& s, size_t index, const JsonValue& v) {
  switch (index) {
    case 0:
      s.name = read_text(v);
      break;
    case 1:
      s.phone = read_text(v);
      break;
    case 2:
      s.email = read_text(v);
      break;
  }
}

SupportContact read_support(const JsonValue& v);

void set_settings_field(Settings& s, size_t index, const JsonValue& v) {
  switch (index) {
    case 0:
      s.support = read_support(v);
      break;
    case 1:
      s.watched_folder = read_path(v);
      break;
    case 2:
      s.backup_folder = read_path(v);
      break;
    case 3:
      s.card_prompt = v.as_bool();
      break;
    case 4:
      s.send_originals = v.as_bool();
      break;
    case 5:
      s.pair_policy = read_choice(v, "pair_policy", kPairPolicies);
      break;
    case 6:
      s.carry_metadata = v.as_bool();
      break;
    case 7:
      s.skip_sent = v.as_bool();
      break;
    case 8:
      s.card_filter = read_choice(v, "card_filter", kCardFilters);
      break;
    case 9:
      s.card_new_only = v.as_bool();
      break;
    case 10:
      s.card_backup = v.as_bool();
      break;
    case 11:
      s.verify = read_choice(v, "verify", kVerifyMethods);
      break;
  }
}

// A record is an object (known keys once each, unknown keys skipped with their values) or
// an array of its fields in order, missing trailing fields left at their defaults.
template <typename Record, size_t N, typename Setter>
Record read_record(const JsonValue& v, const char* type_name,
                   const std::array<const char*, N>& keys, Setter set) {
  Record record;
  if (v.is_object()) {
    std::array<bool, N> seen{};
    for (const JsonMember& m : v.members()) {
      for (size_t i = 0; i < N; ++i) {
        if (m.key != keys[i]) continue;
        if (seen[i]) throw JsonError(fmt::format("duplicate field `{}`", m.key), m.key_position);
        seen[i] = true;
        set(record, i, m.value);
      }
    }
    return record;
  }
  if (v.is_array()) {
    const std::vector<JsonValue>& items = v.items();
    if (items.size() > N) {
      throw items[N].fault(
          fmt::format("too many elements: {} has at most {} fields", type_name, N));
    }
    for (size_t i = 0; i < items.size(); ++i) set(record, i, items[i]);
    return record;
  }
  throw v.fault(fmt::format("expected {} (an object or an array), found {}", type_name,
                            json_type_name(v.type())));
}

SupportContact read_support(const JsonValue& v) {
  return read_record<SupportContact>(v, "struct SupportContact", kSupportKeys, set_support_field);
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

void require_utf8(const std::optional<fs::path>& path, const char* field) {
  if (path) require_utf8(std::optional<std::string>(path->native()), field);
}

}  // namespace

const char* spelling(PairPolicy value) { return spelling_of(kPairPolicies, value); }
const char* spelling(CardFilter value) { return spelling_of(kCardFilters, value); }
const char* spelling(VerifyMethod value) { return spelling_of(kVerifyMethods, value); }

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
  return read_record<Settings>(doc, "struct Settings", kSettingsKeys, set_settings_field);
}

Settings load_settings(const fs::path& support_dir) {
  const fs::path path = support_dir / "settings.json";
  std::optional<std::string> text = read_settings_file(path);
  if (!text) return Settings{};
  try {
    return parse_settings_text(*text);
  } catch (Error& e) {
    e.context(fmt::format("The settings file is damaged ({}). Fix or remove it, then try again.",
                          path_text(path)));
    throw;
  }
}

std::string settings_to_text(const Settings& s) {
  auto text = [](const std::optional<std::string>& t) {
    return t ? ordered_json(*t) : ordered_json(nullptr);
  };
  auto path = [](const std::optional<fs::path>& p) {
    return p ? ordered_json(p->native()) : ordered_json(nullptr);
  };
  ordered_json support = ordered_json::object();
  support["name"] = text(s.support.name);
  support["phone"] = text(s.support.phone);
  support["email"] = text(s.support.email);
  ordered_json doc = ordered_json::object();
  doc["support"] = std::move(support);
  doc["watched_folder"] = path(s.watched_folder);
  doc["backup_folder"] = path(s.backup_folder);
  doc["card_prompt"] = s.card_prompt;
  doc["send_originals"] = s.send_originals;
  doc["pair_policy"] = spelling(s.pair_policy);
  doc["carry_metadata"] = s.carry_metadata;
  doc["skip_sent"] = s.skip_sent;
  doc["card_filter"] = spelling(s.card_filter);
  doc["card_new_only"] = s.card_new_only;
  doc["card_backup"] = s.card_backup;
  doc["verify"] = spelling(s.verify);
  return pretty_json(doc);
}

void save_settings(const RunContext& context, const Settings& settings) {
  // Written text that is not UTF-8 would make a file every later command refuses to read.
  require_utf8(settings.support.name, "support name");
  require_utf8(settings.support.phone, "support phone");
  require_utf8(settings.support.email, "support email");
  require_utf8(settings.watched_folder, "watched_folder");
  require_utf8(settings.backup_folder, "backup_folder");
  const Guard guard = Guard::create(context);
  guard.write_atomic(context.support_dir / "settings.json", settings_to_text(settings));
}

}  // namespace sorvane
