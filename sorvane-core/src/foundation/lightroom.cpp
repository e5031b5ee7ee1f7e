/*
 * Runs the defaults and pgrep programs and turns their results into preferences and a yes or no
 * about the running application. read_lightroom_prefs passes the exported XML to
 * parse_lightroom_prefs, which picks string values out of the dictionary and leaves the quoted
 * catalog list to parse_recent_catalogs. The catalog helpers and the pattern builders work on
 * their arguments alone, apart from one stat call. No state is shared, so calls may come in any
 * order.
 */
#include "foundation/lightroom.hpp"

#include <plist/plist.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>

#include "foundation/error.hpp"
#include "foundation/media.hpp"
#include "foundation/run_context.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

constexpr std::string_view kWatchedFolderKey = "AgAutoImport_WatchedFolder_Path";
constexpr std::string_view kCatalogToLoadKey = "libraryToLoad20";
constexpr std::string_view kRecentCatalogsKey = "recentLibraries20";

// A value of nothing but white space counts as absent, so callers never get an empty path from a
// blank preference.
std::optional<fs::path> path_value(std::optional<std::string_view> raw, const fs::path& home) {
  if (!raw) return std::nullopt;
  std::string_view text = trim_unicode_space(*raw);
  if (text.empty()) return std::nullopt;
  return expand_home(text, home);
}

bool ends_with_lrcat(std::string_view item) {
  // The length test must come first: for a shorter item the subtraction below would wrap around
  // and substr would throw.
  constexpr std::string_view suffix = ".lrcat";
  if (item.size() < suffix.size()) return false;
  return ascii_lower(item.substr(item.size() - suffix.size())) == suffix;
}

// The string value under `key` in a dictionary node; absent when missing or not a string.
std::optional<std::string_view> string_value(plist_t dict, std::string_view key) {
  // The returned view points into the node's own memory, so it is valid only while the property
  // list is alive.
  plist_t node = plist_dict_get_item(dict, std::string(key).c_str());
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* p = plist_get_string_ptr(node, &length);
  if (!p) return std::string_view();
  return std::string_view(p, static_cast<size_t>(length));
}

}  // namespace

std::vector<fs::path> parse_recent_catalogs(std::string_view raw, const fs::path& home) {
  std::string_view text = trim_unicode_space(raw);
  std::vector<std::string> items;
  std::string current;
  // True between an opening and a closing quote. Everything outside quotes, such as brackets,
  // commas and line breaks, is skipped unchecked.
  bool inside = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!inside) {
      if (c == '"') {
        inside = true;
        current.clear();
      }
      continue;
    }
    if (c == '"') {
      items.push_back(current);
      inside = false;
    } else if (c == '\\') {
      // A backslash makes the next character literal, except that n and t become newline and tab:
      // \" adds a quote without closing the item. A backslash at the very end leaves the item
      // open, so it is lost.
      if (++i == text.size()) break;
      char next = text[i];
      current += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      current += c;
    }
  }
  // An item still open when the text ends is dropped.

  std::vector<std::string> kept;
  for (const std::string& item : items) {
    bool rooted = item.starts_with("/") || item.starts_with("~/");
    if (!rooted || !ends_with_lrcat(item)) continue;
    bool seen = false;
    // Items are compared as written, before "~/" is expanded, so "~/a.lrcat" and its full spelling
    // both stay. The linear search keeps the order of first appearance.
    for (const std::string& k : kept) seen = seen || k == item;
    if (!seen) kept.push_back(item);
  }
  std::vector<fs::path> out;
  out.reserve(kept.size());
  for (const std::string& item : kept) out.push_back(expand_home(item, home));
  return out;
}

LightroomPrefs parse_lightroom_prefs(std::string_view plist_xml, const fs::path& home) {
  LightroomPrefs prefs;
  // The parser takes a 32-bit length; a larger text would be cut short by the cast below, so it is
  // refused.
  if (plist_xml.empty() || plist_xml.size() > std::numeric_limits<uint32_t>::max()) return prefs;
  plist_t root = nullptr;
  plist_from_xml(plist_xml.data(), static_cast<uint32_t>(plist_xml.size()), &root);
  if (!root) return prefs;
  // Frees the whole tree on every return path. The string views read below point into it, so they
  // must be turned into paths before this function ends.
  std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return prefs;

  // Set before any key is looked up, so a dictionary without these keys still differs from a
  // failed read.
  prefs.found = true;
  prefs.watched_folder = path_value(string_value(root, kWatchedFolderKey), home);
  prefs.catalog_to_load = path_value(string_value(root, kCatalogToLoadKey), home);
  if (auto recent = string_value(root, kRecentCatalogsKey))
    prefs.recent_catalogs = parse_recent_catalogs(*recent, home);
  return prefs;
}

LightroomPrefs read_lightroom_prefs(const RunContext& context) {
  try {
    CommandOutput out =
        run_program(*context.system, "defaults", {"export", context.lr_domain, "-"});
    if (out.code != 0) return {};
    return parse_lightroom_prefs(out.stdout_text, context.home);
  } catch (const std::exception&) {
    // defaults could not be started (or memory ran out): Lightroom's setup is unknown.
    return {};
  }
}

CatalogRef describe_catalog(const fs::path& path) {
  CatalogRef ref;
  std::string name = plain_name(path);
  size_t dot = name.rfind('.');
  // Only the last extension goes: "Trip.2024.lrcat" becomes "Trip.2024", while a name whose only
  // dot comes first, like ".lrcat", stays whole.
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  ref.name = lossy_utf8(name);
  ref.path = path;
  struct stat st {};
  ref.exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return ref;
}

ordered_json catalog_ref_json(const CatalogRef& catalog) {
  ordered_json doc = ordered_json::object();
  doc["name"] = lossy_utf8(catalog.name);
  doc["path"] = path_text(catalog.path);
  doc["exists"] = catalog.exists;
  return doc;
}

std::string lightroom_process_pattern(std::string_view lr_app) {
  constexpr std::string_view prefix = "Adobe ";
  while (lr_app.starts_with(prefix)) lr_app.remove_prefix(prefix.size());
  std::string text(lr_app);
  text += ".app/Contents/MacOS";
  // The fixed suffix holds letters, so a bracket is always placed: an empty name gives
  // ".[a]pp/Contents/MacOS".
  return bracket_first_alnum(text);
}

bool is_lightroom_running(const RunContext& context) {
  try {
    std::string pattern = lightroom_process_pattern(context.lr_app);
    // An application name starting with "-" must not be taken for pgrep's options.
    std::vector<std::string_view> args{"-f"};
    // Bracketing leaves a leading dash in place ("-App" becomes "-[A]pp..."), so the finished
    // pattern is what has to be tested.
    if (pattern.starts_with("-")) args.push_back("--");
    // The list holds views, so the pattern string must outlive the call that uses them.
    args.push_back(pattern);
    return run_program(*context.system, "pgrep", args).code == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string bracket_first_alnum(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Written out as ASCII ranges so that the locale plays no part. Bytes of multi-byte UTF-8
    // characters never match, so a bracket cannot split one.
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) continue;
    std::string out(text.substr(0, i));
    out += '[';
    out += c;
    out += ']';
    out.append(text.substr(i + 1));
    return out;
  }
  return std::string(text);
}

}  // namespace sorvane
