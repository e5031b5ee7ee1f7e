/*
 * Collects one snapshot of whether photos can be sent and prints it as JSON or text. gather_status
 * fills a StatusReport in stages, and later stages read what earlier ones stored, so their order
 * matters. Problems found on the way go into the report's issue list instead of ending the
 * command, and readiness is worked out from that list once it is complete. The two renderers only
 * read the finished report, and the exit code is 0 even when it says not ready.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include "commands.hpp"
#include "foundation/error.hpp"
#include "foundation/format_size.hpp"
#include "foundation/settings.hpp"
#include "foundation/text.hpp"
#include "output.hpp"
#include "photos_auto_open.hpp"
#include "send/target.hpp"
#include "status_report.hpp"

namespace sorvane {

namespace {

constexpr const char* kAppName = "VEK Kestrune";

// Follows symbolic links, and st holds usable data only when this returns true.
bool stat_ok(const fs::path& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// Falls back to the home folder when the watched folder is unset or can't be examined, so one
// still to be created doesn't cost the figure. The returned path tells which was measured. A
// failed measurement gives no value, which also means no low-space issue.
std::optional<FreeSpace> measure_free_space(const RunContext& context,
                                            const WatchedFolderStatus& watched) {
  struct stat st {};
  fs::path path = watched.path && stat_ok(*watched.path, st) ? *watched.path : context.home;
  try {
    uint64_t bytes = context.system->free_space(path);
    return FreeSpace{path, bytes, format_size(bytes)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reads the preferences, watched folder, catalog and free space already in r, so it must run after
// they are set. The checks are independent, and one state can add several issues.
void add_readiness_issues(const RunContext& context, StatusReport& r) {
  const WatchedFolderStatus& w = r.watched;
  // The level is plain text that gather_status compares with "error"; any other spelling would not
  // hold back readiness.
  auto add = [&](const char* level, std::string message, std::optional<std::string> fix) {
    r.issues.push_back(Issue{level, std::move(message), std::move(fix)});
  };
  std::string path = w.path ? path_text(*w.path) : std::string();

  if (!w.path && r.lightroom_prefs_found)
    add("error", "Lightroom Classic's Auto Import has no watched folder.", kAutoImportHowTo);
  if (!w.path && !r.lightroom_prefs_found)
    add("error", "Lightroom Classic hasn't been set up on this Mac yet (no preferences found).",
        "Open Lightroom Classic once, then set up Auto Import: File > Auto Import > Auto "
        "Import Settings.");
  if (w.mismatch)
    add("error",
        fmt::format("Lightroom watches {} but {} sends to {}.",
                    w.lightroom_path ? path_text(*w.lightroom_path) : std::string(), kAppName,
                    path),
        "Clear the watched-folder override in Settings, or pick the same folder in "
        "Lightroom's Auto Import Settings.");
  const std::optional<std::string> not_folder =
      w.path ? not_a_folder("watched folder", *w.path) : std::nullopt;
  if (not_folder)
    add("error", *not_folder,
        w.source == "override"
            ? std::string("Choose a folder as the watched folder in Settings, or clear it to use "
                          "Lightroom's own.")
            : std::string(kAutoImportHowTo));
  // The not_folder test keeps a path already reported as no folder from also being promised as
  // created on the first send.
  if (w.path && !w.exists && !not_folder)
    add("info",
        fmt::format("The watched folder {} doesn't exist yet; it will be created on the first "
                    "send.",
                    path),
        std::nullopt);
  // The same backlog reads differently by whether Lightroom runs: with 12 waiting and 5 stuck, a
  // running Lightroom gives a warning naming 5, a closed one an info naming 12.
  if (w.stuck > 0 && r.lightroom_running)
    add("warning",
        fmt::format("Lightroom hasn't picked up {} photos waiting for more than {} minutes.",
                    w.stuck, 30),
        "Turn on File > Auto Import > Enable Auto Import in Lightroom Classic.");
  if (w.stuck > 0 && !r.lightroom_running)
    add("info", fmt::format("{} photos are waiting for Lightroom.", w.waiting),
        "Open Lightroom Classic and they come in on their own (Auto Import must be enabled).");
  if (w.path && !r.lightroom_running)
    add("info", "Lightroom Classic isn't open. Photos you send wait safely until it is.",
        std::nullopt);
  if (!r.catalog && r.lightroom_prefs_found)
    add("info", "Lightroom hasn't recorded a catalog yet.", std::nullopt);
  if (r.catalog && !r.catalog->exists)
    add("warning",
        fmt::format("The last catalog Lightroom used ({}) can't be found.",
                    path_text(r.catalog->path)),
        "If it's on an external drive, plug it in. Otherwise open the right catalog from "
        "Catalogs.");
  // Free space exactly equal to the reserve passes; one byte less is an error.
  if (r.free_space && r.free_space->free_bytes < context.free_space_reserve)
    add("error",
        fmt::format("Only {} free. Sending needs at least {} to spare.", r.free_space->free,
                    format_size(context.free_space_reserve)),
        "Empty the Trash or move files off this Mac.");
}

}  // namespace

// Unreadable settings become an error issue and defaults take their place, so the rest of the
// report is still filled in.
StatusReport gather_status(const RunContext& context, const std::timespec& now) {
  StatusReport r;
  Settings settings;
  try {
    settings = load_settings(context.support_dir);
  } catch (const Error& e) {
    r.issues.push_back(Issue{"error", e.outermost(), std::nullopt});
    settings = Settings{};
  }

  LightroomPrefs prefs = read_lightroom_prefs(context);
  r.lightroom_prefs_found = prefs.found;
  r.lightroom_running = is_lightroom_running(context);
  r.watched = watched_folder_status(settings, prefs, now);
  // A catalog that is recorded but gone stays in the report with exists false, which raises a
  // different issue from having none recorded.
  if (prefs.catalog_to_load) r.catalog = describe_catalog(*prefs.catalog_to_load);

  // A failed card listing is only a warning and leaves an empty list, so sending can still be
  // ready.
  try {
    r.cards = card_summaries(context);
  } catch (const Error& e) {
    r.issues.push_back(Issue{"warning", e.outermost(), std::nullopt});
    r.cards.clear();
  }

  r.free_space = measure_free_space(context, r.watched);
  add_readiness_issues(context, r);

  struct stat st {};
  // An unset path, a missing file and a folder all count as no exiftool.
  r.exiftool = context.exiftool_path && stat_ok(*context.exiftool_path, st) && S_ISREG(st.st_mode);
  if (!r.exiftool)
    r.issues.push_back(
        Issue{"warning",
              "exiftool is missing, so ratings and keywords can't be added (photos still send).",
              "Reinstall the app."});

  // Has to follow the last added issue, since an error pushed later would be listed beside a true
  // ready. A warning plus an info leaves it true; a single error makes it false.
  r.ready = true;
  for (const Issue& issue : r.issues) r.ready = r.ready && issue.level != "error";
  r.stop_photos_on_card = read_stop_photos_on_card(context);
  return r;
}

// Keys appear in the order assigned here. A missing catalog or free space is written as null, so
// the key is still present.
ordered_json status_json(const StatusReport& r) {
  ordered_json doc = ordered_json::object();
  doc["app"] = r.app;
  doc["version"] = r.version;
  doc["lightroom_running"] = r.lightroom_running;
  doc["lightroom_prefs_found"] = r.lightroom_prefs_found;
  doc["catalog"] = r.catalog ? catalog_ref_json(*r.catalog) : ordered_json(nullptr);
  doc["watched"] = watched_folder_json(r.watched);
  doc["cards"] = cards_json(r.cards);
  if (r.free_space) {
    ordered_json free = ordered_json::object();
    free["path"] = path_text(r.free_space->path);
    free["free_bytes"] = r.free_space->free_bytes;
    free["free"] = r.free_space->free;
    doc["free_space"] = std::move(free);
  } else {
    doc["free_space"] = nullptr;
  }
  doc["stop_photos_on_card"] = r.stop_photos_on_card;
  doc["exiftool"] = r.exiftool;
  doc["ready"] = r.ready;
  ordered_json issues = ordered_json::array();
  for (const Issue& issue : r.issues) {
    ordered_json item = ordered_json::object();
    item["level"] = issue.level;
    // Issue texts can embed file names, and the JSON library by default throws when it serializes
    // invalid UTF-8.
    item["message"] = lossy_utf8(issue.message);
    item["fix"] = optional_text_json(issue.fix);
    issues.push_back(std::move(item));
  }
  doc["issues"] = std::move(issues);
  return doc;
}

std::string status_text(const StatusReport& r) {
  std::string cards;
  for (const CardSummary& card : r.cards) {
    // Comparing addresses finds the first card even when names repeat, so two cards named A give
    // "A, A". The loop must bind by reference, as a copy would never match.
    if (&card != &r.cards.front()) cards += ", ";
    cards += card.name;
  }
  std::string text = fmt::format(
      "{} {}\nLightroom Classic: {}\nCatalog: {}\nWatched folder: {} ({} waiting, {} "
      "stuck)\nCards: {}\nFree space: {}",
      r.app, r.version, r.lightroom_running ? "running" : "not running",
      r.catalog ? r.catalog->name : "unknown",
      r.watched.path ? path_text(*r.watched.path) : "not set", r.watched.waiting, r.watched.stuck,
      r.cards.empty() ? "none" : cards, r.free_space ? r.free_space->free : "?");
  text += r.ready ? "\nReady to send." : "\nNot ready:";
  // Warnings and infos are listed under "Ready to send." as well, not just under "Not ready:".
  for (const Issue& issue : r.issues)
    text += fmt::format("\n  - [{}] {}{}", issue.level, issue.message,
                        issue.fix ? " Fix: " + *issue.fix : std::string());
  return lossy_utf8(text);
}

int run_status(const RunContext& ctx, bool json) {
  std::timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  StatusReport report = gather_status(ctx, now);
  if (json)
    print_document(status_json(report));
  else
    print_text(status_text(report));
  return 0;
}

}  // namespace sorvane
