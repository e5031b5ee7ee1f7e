#include "foundation/settings.hpp"

#include <fmt/format.h>

#include <array>
#include <functional>

#include "commands.hpp"
#include "foundation/error.hpp"
#include "foundation/guard.hpp"
#include "foundation/log.hpp"
#include "foundation/text.hpp"
#include "output.hpp"
#include "photos_auto_open.hpp"
#include "support_links.hpp"

namespace sorvane {

namespace {

constexpr std::array<std::string_view, 15> kSettingKeys = {
    "support-name", "support-phone",  "support-email", "watched-folder", "backup-folder",
    "card-prompt",  "send-originals", "pair-policy",   "carry-metadata", "skip-sent",
    "card-filter",  "card-new-only",  "card-backup",   "verify",         "stop-photos-on-card"};

[[noreturn]] void unknown_setting(std::string_view key) {
  std::string known;
  for (std::string_view k : kSettingKeys) {
    if (!known.empty()) known += ", ";
    known += k;
  }
  throw Error(fmt::format("Unknown setting '{}'. Known: {}", lossy_utf8(key), known));
}

json optional_json(const std::optional<std::string>& text) { return optional_text_json(text); }
json optional_json(const std::optional<fs::path>& path) { return optional_path_json(path); }

// The sorted settings map shared by `settings get` and `settings set`.
json settings_document(const Settings& s, bool stop_photos_on_card) {
  json doc = json::object();
  doc["support"] = {{"name", optional_json(s.support.name)},
                    {"phone", optional_json(s.support.phone)},
                    {"email", optional_json(s.support.email)}};
  doc["watched_folder"] = optional_json(s.watched_folder);
  doc["backup_folder"] = optional_json(s.backup_folder);
  doc["card_prompt"] = s.card_prompt;
  doc["send_originals"] = s.send_originals;
  doc["pair_policy"] = spelling(s.pair_policy);
  doc["carry_metadata"] = s.carry_metadata;
  doc["skip_sent"] = s.skip_sent;
  doc["card_filter"] = spelling(s.card_filter);
  doc["card_new_only"] = s.card_new_only;
  doc["card_backup"] = s.card_backup;
  doc["verify"] = spelling(s.verify);
  doc["stop_photos_on_card"] = stop_photos_on_card;
  return doc;
}

std::optional<std::string> parse_text_setting(std::string_view value) {
  std::string_view trimmed = trim_unicode_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> parse_email_setting(std::string_view value) {
  std::optional<std::string> text = parse_text_setting(value);
  if (text && text->find('@') == std::string::npos)
    throw Error(fmt::format("'{}' doesn't look like an email address", lossy_utf8(*text)));
  return text;
}

std::optional<fs::path> parse_folder_setting(const RunContext& ctx, std::string_view value,
                                             std::string_view label) {
  std::string_view trimmed = trim_unicode_space(value);
  if (trimmed.empty()) return std::nullopt;
  fs::path path = expand_home(trimmed, ctx.home);
  fs::path resolved;
  try {
    resolved = resolve_path(path);
  } catch (const std::exception&) {
    throw Error(fmt::format("The {} must be a full path, like /Users/you/Pictures/Folder", label));
  }
  if (has_protected_component(resolved))
    throw Error(
        fmt::format("The {} can't be inside a Photos library or a Lightroom catalog.", label));
  for (const fs::path& card : list_camera_cards(ctx.volumes_root)) {
    // The volumes root may itself sit behind a link; compare resolved with resolved.
    fs::path card_resolved = card;
    try {
      card_resolved = resolve_path(card);
    } catch (const std::exception&) {
    }
    if (path_inside(resolved, card_resolved) || path_inside(resolved, card))
      throw Error(fmt::format("The {} can't be on a camera card.", label));
  }
  return path;
}

bool parse_bool_setting(std::string_view value) {
  std::string word = ascii_lower(value);
  if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
  if (word == "0" || word == "no" || word == "off" || word == "false") return false;
  throw Error(fmt::format("expected true or false, got '{}'", lossy_utf8(value)));
}

// Applies VALUE to the field KEY names; throws the parser's refusal.
void apply_setting(const RunContext& ctx, Settings& s, std::string_view key,
                   std::string_view value) {
  if (key == "support-name")
    s.support.name = parse_text_setting(value);
  else if (key == "support-phone")
    s.support.phone = parse_text_setting(value);
  else if (key == "support-email")
    s.support.email = parse_email_setting(value);
  else if (key == "watched-folder")
    s.watched_folder = parse_folder_setting(ctx, value, "watched folder");
  else if (key == "backup-folder")
    s.backup_folder = parse_folder_setting(ctx, value, "backup folder");
  else if (key == "card-prompt")
    s.card_prompt = parse_bool_setting(value);
  else if (key == "send-originals")
    s.send_originals = parse_bool_setting(value);
  else if (key == "pair-policy")
    s.pair_policy = parse_pair_policy(value);
  else if (key == "carry-metadata")
    s.carry_metadata = parse_bool_setting(value);
  else if (key == "skip-sent")
    s.skip_sent = parse_bool_setting(value);
  else if (key == "card-filter")
    s.card_filter = parse_card_filter(value);
  else if (key == "card-new-only")
    s.card_new_only = parse_bool_setting(value);
  else if (key == "card-backup")
    s.card_backup = parse_bool_setting(value);
  else if (key == "verify")
    s.verify = parse_verify_method(value);
  else
    unknown_setting(key);
}

int settings_get(const RunContext& ctx, const cli::SettingsGet& args) {
  Settings settings = load_settings(ctx.support_dir);
  json doc = settings_document(settings, read_stop_photos_on_card(ctx));
  doc["settings_file"] = path_text(ctx.support_dir / "settings.json");
  doc["log_file"] = path_text(ctx.log_file);
  doc["keys"] = json::array();
  for (std::string_view k : kSettingKeys) doc["keys"].push_back(k);
  if (!args.key) {
    print_document(doc);
    return 0;
  }

  const std::string& key = *args.key;
  std::string member = key;
  for (char& c : member)
    if (c == '-') c = '_';
  const json* found = nullptr;
  if (auto it = doc.find(member); it != doc.end()) found = &*it;
  constexpr std::string_view support_prefix = "support-";
  if (!found && key.starts_with(support_prefix)) {
    const json& support = doc["support"];
    if (auto it = support.find(key.substr(support_prefix.size())); it != support.end())
      found = &*it;
  }
  if (!found) unknown_setting(key);
  json one = json::object();
  one[lossy_utf8(key)] = *found;
  print_document(one);
  return 0;
}

int settings_set(const RunContext& ctx, const cli::SettingsSet& args, bool json_out) {
  Settings settings = load_settings(ctx.support_dir);
  const std::string& key = args.key;
  bool known = false;
  for (std::string_view k : kSettingKeys) known = known || k == key;
  if (!known) unknown_setting(key);

  if (key == "stop-photos-on-card") {
    write_stop_photos_on_card(ctx, parse_bool_setting(args.value));
  } else {
    apply_setting(ctx, settings, key, args.value);
    save_settings(ctx, settings);
    append_log(ctx.log_file, LogLevel::Info, fmt::format("setting {} = {}", key, args.value));
  }

  if (json_out)
    print_document(settings_document(settings, read_stop_photos_on_card(ctx)));
  else
    print_text(fmt::format("{} set.", lossy_utf8(key)));
  return 0;
}

int settings_support_links(const RunContext& ctx, const cli::SettingsSupportLinks& args,
                           bool json_out) {
  Settings settings = load_settings(ctx.support_dir);
  std::optional<SupportLinks> links = support_links(settings.support, args.problem);
  if (json_out)
    print_document(links ? support_links_json(*links) : ordered_json(nullptr));
  else
    print_text(links ? links->clipboard : "No support contact is set.");
  return 0;
}

}  // namespace

int run_settings(const RunContext& ctx, const cli::SettingsCmd& args, bool json_out) {
  struct Visitor {
    const RunContext& ctx;
    bool json_out;
    int operator()(const cli::SettingsGet& a) const { return settings_get(ctx, a); }
    int operator()(const cli::SettingsSet& a) const { return settings_set(ctx, a, json_out); }
    int operator()(const cli::SettingsSupportLinks& a) const {
      return settings_support_links(ctx, a, json_out);
    }
  };
  return std::visit(Visitor{ctx, json_out}, args.action);
}

}  // namespace sorvane
