/*
 * Lists the Lightroom catalogs named in Lightroom's preferences and asks Lightroom Classic to open
 * another one. Both commands start from list_catalogs, which sorts the known paths into those that
 * exist and those that don't. Switching then picks a path with choose_catalog, stops with exit
 * code 3 unless --yes was given, checks the file and hands it to macOS `open`. It returns once
 * `open` has answered, so its message says what Lightroom has been asked to do, not that the
 * catalog is loaded.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include "commands.hpp"
#include "foundation/error.hpp"
#include "foundation/guard.hpp"
#include "foundation/lightroom.hpp"
#include "foundation/log.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"
#include "output.hpp"

namespace sorvane {

namespace {

constexpr const char* kSwitchWarning =
    "Lightroom Classic keeps one catalog open at a time. If it is running, it will ask to "
    "relaunch with the other catalog: click Relaunch. Let any import in progress finish first.";

// `current` is empty when the preferences name no catalog to load. It is filled without regard to
// whether the file exists, so the same catalog can also appear in `missing`.
struct CatalogList {
  bool lightroom_running = false;
  std::optional<CatalogRef> current;
  std::vector<CatalogRef> recent;
  std::vector<fs::path> missing;
};

// stat follows symbolic links, so a link to a regular file passes. A directory or a path that
// can't be examined gives false.
bool is_regular_file_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

CatalogList list_catalogs(const RunContext& context) {
  LightroomPrefs prefs = read_lightroom_prefs(context);
  CatalogList list;
  list.lightroom_running = is_lightroom_running(context);
  std::vector<fs::path> paths = prefs.recent_catalogs;
  // The catalog to load goes first unless same_path finds it among the recent ones. With recent A,
  // B and C to load, the order is C, A, B; with B to load it stays A, B.
  if (prefs.catalog_to_load) {
    bool listed = false;
    for (const fs::path& p : paths) listed = listed || same_path(p, *prefs.catalog_to_load);
    if (!listed) paths.insert(paths.begin(), *prefs.catalog_to_load);
  }
  for (const fs::path& p : paths) {
    CatalogRef ref = describe_catalog(p);
    if (ref.exists)
      list.recent.push_back(std::move(ref));
    else
      list.missing.push_back(p);
  }
  if (prefs.catalog_to_load) list.current = describe_catalog(*prefs.catalog_to_load);
  return list;
}

// The recent catalogs whose name equals `name`, ASCII letters compared without case.
std::vector<const CatalogRef*> find_catalog(const std::vector<CatalogRef>& recent,
                                            std::string_view name) {
  // The pointers lead into `recent`, so they hold only while that vector lives unchanged.
  std::vector<const CatalogRef*> found;
  std::string wanted = ascii_lower(name);
  for (const CatalogRef& ref : recent)
    if (ascii_lower(ref.name) == wanted) found.push_back(&ref);
  return found;
}

fs::path choose_catalog(const CatalogList& list, const std::string& catalog) {
  // A leading slash means a path, which need not be among the recent catalogs. Anything else, even
  // a relative path, is compared with catalog names.
  if (catalog.starts_with("/")) {
    if (!is_regular_file_at(catalog))
      throw Error(fmt::format("That catalog file doesn't exist: {}", lossy_utf8(catalog)));
    return fs::path(catalog);
  }
  std::vector<const CatalogRef*> found = find_catalog(list.recent, catalog);
  if (found.empty())
    throw Error(
        fmt::format("No recent Lightroom catalog is named \"{}\". Run `catalogs` to see the list.",
                    lossy_utf8(catalog)));
  // Names are compared without case, so catalogs in different folders can share one; guessing
  // could open the wrong catalog.
  if (found.size() > 1)
    throw Error(fmt::format("More than one recent catalog is named \"{}\"; give the full path.",
                            lossy_utf8(catalog)));
  return found.front()->path;
}

}  // namespace

int run_catalogs(const RunContext& ctx, bool json) {
  CatalogList list = list_catalogs(ctx);
  if (json) {
    ordered_json doc = ordered_json::object();
    doc["lightroom_running"] = list.lightroom_running;
    doc["current"] = list.current ? catalog_ref_json(*list.current) : ordered_json(nullptr);
    ordered_json recent = ordered_json::array();
    for (const CatalogRef& ref : list.recent) recent.push_back(catalog_ref_json(ref));
    doc["recent"] = std::move(recent);
    ordered_json missing = ordered_json::array();
    for (const fs::path& p : list.missing) missing.push_back(path_text(p));
    doc["missing"] = std::move(missing);
    print_document(doc);
    return 0;
  }
  std::string text = fmt::format("Current: {}", list.current ? list.current->name : "unknown");
  for (const CatalogRef& ref : list.recent)
    text += fmt::format("\n  - {}  {}", ref.name, path_text(ref.path));
  print_text(text);
  return 0;
}

int run_switch_catalog(const RunContext& ctx, const cli::SwitchCatalog& args, bool json) {
  CatalogList list = list_catalogs(ctx);
  fs::path chosen = choose_catalog(list, args.catalog);
  std::string chosen_text = path_text(chosen);

  // Without --yes the command ends here, before `open` is run or anything is logged.
  if (!args.yes) {
    if (json) {
      sorvane::json doc = sorvane::json::object();
      doc["catalog"] = chosen_text;
      doc["needs_confirmation"] = true;
      doc["ok"] = false;
      doc["warning"] = kSwitchWarning;
      print_document(doc);
    } else {
      print_text(
          fmt::format("{}\nRun again with --yes to switch to {}.", kSwitchWarning, chosen_text));
    }
    return 3;
  }

  // Compared in lower case, so "Trip.LRCAT" passes too.
  if (!ascii_lower(chosen_text).ends_with(".lrcat"))
    throw Error(fmt::format("Not a Lightroom catalog (.lrcat): {}", chosen_text));
  // Looked at again just before use, because a catalog picked by name was last checked when the
  // list was built.
  if (!is_regular_file_at(chosen))
    throw Error(fmt::format("That catalog file doesn't exist: {}", chosen_text));

  // Must be read before `open` runs: afterwards Lightroom may be running because of this very
  // command, and the message about relaunching would be wrong.
  bool was_running = is_lightroom_running(ctx);
  // The path's own bytes, so that `open` gets the very file that was checked (a text
  // with U+FFFD in it would name another one).
  CommandOutput out =
      run_program(*ctx.system, "open", {"-a", ctx.lr_app, path_operand(chosen.native())});
  if (out.code != 0) {
    std::string message = fmt::format("Couldn't ask Lightroom Classic to open {}: {}", chosen_text,
                                      trim_unicode_space(out.stderr_text));
    append_log(ctx.log_file, LogLevel::Error, message);
    throw Error(message);
  }
  append_log(ctx.log_file, LogLevel::Info, fmt::format("switch catalog -> {}", chosen_text));

  CatalogRef ref = describe_catalog(chosen);
  std::string message =
      was_running
          ? fmt::format("Lightroom is switching to \"{}\". If it asks to relaunch, click Relaunch.",
                        ref.name)
          : fmt::format("Lightroom Classic is opening \"{}\".", ref.name);
  if (json) {
    ordered_json doc = ordered_json::object();
    doc["catalog"] = catalog_ref_json(ref);
    doc["lightroom_was_running"] = was_running;
    doc["message"] = message;
    print_document(doc);
  } else {
    print_text(message);
  }
  return 0;
}

}  // namespace sorvane
