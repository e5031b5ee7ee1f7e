/*
 * Reads and changes the settings, and builds the support contact links. run_settings picks the
 * handler from the parsed action. Most keys come from the settings_fields table and live in
 * settings.json, while the one for Photos is read and written by its own functions, so each
 * handler that lists or sets keys has to add it to the table's.
 */
#include "foundation/settings.hpp"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "commands.hpp"
#include "foundation/error.hpp"
#include "foundation/log.hpp"
#include "foundation/text.hpp"
#include "output.hpp"
#include "photos_auto_open.hpp"
#include "support_links.hpp"

namespace sorvane {

namespace {

// Not a field of settings.json: Photos' own preference, written where Photos reads it.
constexpr std::string_view kStopPhotosKey = "stop-photos-on-card";

std::vector<std::string_view> setting_keys() {
  std::vector<std::string_view> keys;
  for (const SettingField& f : settings_fields()) keys.push_back(f.set_key);
  keys.push_back(kStopPhotosKey);
  return keys;
}

// Never returns, and the callers rely on that: what follows the call may assume the key is known.
[[noreturn]] void unknown_setting(std::string_view key) {
  std::string known;
  for (std::string_view k : setting_keys()) {
    if (!known.empty()) known += ", ";
    known += k;
  }
  throw Error(fmt::format("Unknown setting '{}'. Known: {}", lossy_utf8(key), known));
}

// The sorted settings map shared by `settings get` and `settings set`.
json settings_document(const Settings& s, bool stop_photos_on_card) {
  json doc = json::object();
  json support = json::object();
  for (const SettingField& f : settings_fields())
    (f.in_support ? support : doc)[f.file_key] = json(f.write(s));
  doc["support"] = std::move(support);
  doc["stop_photos_on_card"] = stop_photos_on_card;
  return doc;
}

// The answer is JSON in every case, which is why this handler takes no output flag.
int settings_get(const RunContext& ctx, const cli::SettingsGet& args) {
  Settings settings = load_settings(ctx.support_dir);
  json doc = settings_document(settings, read_stop_photos_on_card(ctx));
  doc["settings_file"] = path_text(ctx.support_dir / "settings.json");
  doc["log_file"] = path_text(ctx.log_file);
  doc["keys"] = json::array();
  for (std::string_view k : setting_keys()) doc["keys"].push_back(k);
  if (!args.key) {
    print_document(doc);
    return 0;
  }

  const std::string& key = *args.key;
  // Keys are typed with dashes while the document's members use underscores: "stop-photos-on-card"
  // finds "stop_photos_on_card". The members added above, such as "log_file", can be asked for in
  // the same way.
  std::string member = key;
  for (char& c : member)
    if (c == '-') c = '_';
  const json* found = nullptr;
  if (auto it = doc.find(member); it != doc.end()) found = &*it;
  // Support fields sit in the nested object without their prefix. Only the prefix is cut here;
  // dashes in the rest stay as typed.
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
  const SettingField* field = find_setting_field(key);
  if (!field && key != kStopPhotosKey) unknown_setting(key);

  // The Photos key leaves settings.json unwritten. For a table field the order is set, save, log:
  // if setting or saving throws, no log line claims the change.
  if (!field) {
    write_stop_photos_on_card(ctx, parse_bool_setting(args.value));
  } else {
    field->set(settings, args.value, SettingsInput{ctx.home, ctx.volumes_root});
    save_settings(ctx, settings);
    append_log(ctx.log_file, LogLevel::Info, fmt::format("setting {} = {}", key, args.value));
  }

  // The Photos preference is read back rather than taken from the argument, so the document shows
  // what is now stored.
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
  // With no links to give, JSON output is a plain null and the command still returns 0.
  if (json_out)
    print_document(links ? support_links_json(*links) : ordered_json(nullptr));
  else
    print_text(links ? links->clipboard : "No support contact is set.");
  return 0;
}

}  // namespace

int run_settings(const RunContext& ctx, const cli::SettingsCmd& args, bool json_out) {
  // std::visit needs a call operator for every alternative of `action`, so a new kind of settings
  // action has to be handled here before this compiles.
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
