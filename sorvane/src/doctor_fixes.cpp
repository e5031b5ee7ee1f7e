#include "doctor_fixes.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "doctor/acr_cache.hpp"
#include "doctor/fix_helpers.hpp"
#include "doctor/fixes.hpp"
#include "doctor/lightroom_probe.hpp"
#include "doctor/probe.hpp"
#include "doctor/report.hpp"
#include "doctor/storage.hpp"
#include "foundation/error.hpp"
#include "foundation/format_size.hpp"
#include "foundation/guard.hpp"
#include "foundation/lightroom.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"
#include "foundation/trash.hpp"
#include "output.hpp"

namespace sorvane {

namespace {

constexpr std::string_view kTrashWarning =
    "This moves something to the Trash (you can put it back). Quit Lightroom Classic first.";
constexpr std::string_view kNoCatalog =
    "Lightroom hasn't recorded a catalog that exists on this Mac.";

struct Outcome {
  std::string message;
  std::vector<fs::path> trashed;
};

// The catalog to open, else the first recent one, that is a regular file now.
std::optional<fs::path> current_catalog(const LightroomPrefs& prefs) {
  if (prefs.catalog_to_load && describe_catalog(*prefs.catalog_to_load).exists)
    return prefs.catalog_to_load;
  for (const fs::path& recent : prefs.recent_catalogs)
    if (describe_catalog(recent).exists) return recent;
  return std::nullopt;
}

// `open` with its exit status unexamined: only a program that cannot start is an error.
void run_open(const RunContext& ctx, std::vector<std::string> args) {
  ctx.system->run("open", args);
}

bool lstat_is(const fs::path& path, mode_t type) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// A folder `open` shows in Finder rather than runs: an application bundle is a folder
// too, and opening it would start the program.
bool plain_folder(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::string name = path.native();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return !ascii_lower(fs::path(name).filename().native()).ends_with(".app");
}

fs::path parent_or_root(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path parent = fs::path(text).parent_path();
  return parent.empty() ? fs::path("/") : parent;
}

// The cache folder itself when it is one; otherwise its parent. A parent that exists
// but is no plain folder is passed over too, so Camera Raw's setting can never make
// `open` start a program or open a document.
fs::path reveal_target(const fs::path& cache) {
  if (plain_folder(cache)) return cache;
  fs::path target = parent_or_root(cache);
  while (target != "/") {
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || plain_folder(target)) return target;
    target = parent_or_root(target);
  }
  return target;
}

Outcome reveal_catalog(const RunContext& ctx, const std::optional<fs::path>& catalog) {
  if (!catalog) throw Error(std::string(kNoCatalog));
  run_open(ctx, {"-R", path_operand(path_text(*catalog))});
  return {fmt::format("Showing {} in Finder.", path_text(*catalog)), {}};
}

Outcome reveal_acr_cache(const RunContext& ctx) {
  const fs::path target = reveal_target(read_acr_cache_prefs(ctx, CacheSize::Skip).path);
  run_open(ctx, {path_operand(path_text(target))});
  return {fmt::format("Opened {} in Finder.", path_text(target)), {}};
}

Outcome reveal_crash_reports(const RunContext& ctx) {
  if (ctx.diag_dirs.empty()) throw Error("No crash report folder is known.");
  const fs::path& folder = ctx.diag_dirs.front();
  run_open(ctx, {path_operand(path_text(folder))});
  return {fmt::format("Opened {} in Finder.", path_text(folder)), {}};
}

// Every one of the programs that use the cache that is running now, by name.
std::vector<std::string> apps_using_cache(const RunContext& ctx) {
  std::string_view lr_app = ctx.lr_app;
  while (lr_app.starts_with("Adobe ")) lr_app.remove_prefix(6);
  const std::string match_texts[] = {fmt::format("{}.app/Contents/MacOS", lr_app),
                                     "Adobe Photoshop", "Adobe Bridge"};
  std::vector<std::string> running;
  for (const std::string& text : match_texts)
    if (auto name = first_running_app(ctx, {text})) running.push_back(std::move(*name));
  return running;
}

fs::path canonical_or_throw(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) throw Error::from_errno(ec.value(), "can't resolve " + path_text(path));
  return canonical;
}

fs::path canonical_or_given(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path_as_given(path, ec) : canonical;
}

// True when emptying `folder` could throw away more than a cache: the root, the home
// folder or one above it, the volumes folder or a whole volume, a top-level folder, or
// anything holding photos or catalogs.
bool unsafe_to_empty(const RunContext& ctx, const fs::path& folder) {
  const fs::path home = canonical_or_given(ctx.home);
  const fs::path parent = folder.parent_path();
  // The volumes folder as configured and as it really is, so a link in its path
  // cannot hide a whole volume.
  const fs::path volumes[] = {ctx.volumes_root, canonical_or_given(ctx.volumes_root)};
  if (parent == folder || !folder.has_relative_path()) return true;
  if (path_inside(home, folder)) return true;
  for (const fs::path& v : volumes)
    if (same_path(folder, v) || same_path(parent, v)) return true;
  if (plain_components(folder).size() < 3) return true;  // the root counts as one
  // A camera card is never changed, whatever folder on it a setting names.
  for (const fs::path& card : list_camera_cards(ctx.volumes_root))
    if (path_inside(folder, canonical_or_given(card))) return true;
  return holds_photos_or_catalogs(folder);
}

// The emptied cache folder comes back as an empty folder, written like every other
// write of ours. Camera Raw makes it again anyway, so a refusal is no failure.
void recreate_folder(const RunContext& ctx, const fs::path& folder) {
  try {
    Guard guard = Guard::create(ctx);
    guard.allow_folder(folder);
    guard.ensure_dir(folder);
  } catch (const std::exception&) {
  }
}

Outcome clear_acr_cache(const RunContext& ctx) {
  const std::vector<std::string> running = apps_using_cache(ctx);
  if (!running.empty()) {
    std::string names;
    for (const std::string& name : running) names += (names.empty() ? "" : " and ") + name;
    throw Error(fmt::format(
        "Quit {} first: it is using the Camera Raw cache. Nothing was changed.", names));
  }

  // Measured only once the folder is known to be safe: a setting of "/" would otherwise
  // walk the whole disk before being refused.
  const CameraRawCache cache = read_acr_cache_prefs(ctx, CacheSize::Skip);
  const fs::path& given = cache.path;
  if (!lstat_is(given, S_IFDIR))
    throw Error(fmt::format("The Camera Raw cache folder {} doesn't exist (or isn't a plain "
                            "folder). Nothing to clear.",
                            path_text(given)));
  const fs::path folder = canonical_or_throw(given);
  if (unsafe_to_empty(ctx, folder))
    throw Error(fmt::format(
        "{} doesn't look like a cache folder (it holds photos, catalogs or other files, or is a "
        "top-level folder). Nothing was changed; clear it from Lightroom's Settings > "
        "Performance > Purge Cache instead.",
        path_text(given)));

  const uint64_t used_bytes = folder_size(given).value_or(0);
  move_to_trash(*ctx.system, folder);
  recreate_folder(ctx, folder);
  return {fmt::format("Moved the Camera Raw cache ({}) to the Trash. Lightroom rebuilds it as "
                      "you edit.",
                      format_size(used_bytes)),
          {folder}};
}

Outcome remove_stale_lock(const RunContext& ctx, const std::optional<fs::path>& catalog) {
  if (is_lightroom_running(ctx))
    throw Error(
        "Lightroom Classic is open, so the lock is in use (that's normal). Nothing was changed.");
  if (!catalog) throw Error(std::string(kNoCatalog));
  const fs::path lock = catalog_companion_paths(*catalog).lock;
  if (!lstat_is(lock, S_IFREG))
    throw Error(fmt::format("There is no lock file next to {}. Nothing to do.",
                            path_text(*catalog)));
  move_to_trash(*ctx.system, lock);
  return {fmt::format("Moved {} to the Trash. Open Lightroom normally now.",
                      lossy_utf8(lock.filename().native())),
          {lock}};
}

int print_confirmation(const std::string& fix, bool json_output) {
  if (json_output) {
    json doc = json::object();
    doc["fix"] = fix;
    doc["needs_confirmation"] = true;
    doc["ok"] = false;
    doc["warning"] = kTrashWarning;
    print_document(doc);
  } else {
    print_text(fmt::format("{}\nRun again with --yes to go ahead.", kTrashWarning));
  }
  return 3;
}

}  // namespace

int run_doctor_fix(const RunContext& ctx, const std::string& fix, bool yes, bool json_output) {
  const std::optional<FixId> id = find_fix(fix);
  if (id && fix_def(*id).moves_to_trash && !yes) return print_confirmation(fix, json_output);

  const std::optional<fs::path> catalog = current_catalog(read_lightroom_prefs(ctx));

  if (!id) throw Error(fmt::format("Unknown checkup fix '{}'. Known: {}", fix, fix_names()));
  Outcome outcome;
  switch (*id) {
    case FixId::RevealCatalog:
      outcome = reveal_catalog(ctx, catalog);
      break;
    case FixId::RevealAcrCache:
      outcome = reveal_acr_cache(ctx);
      break;
    case FixId::RevealCrashReports:
      outcome = reveal_crash_reports(ctx);
      break;
    case FixId::ClearAcrCache:
      outcome = clear_acr_cache(ctx);
      break;
    case FixId::RemoveStaleLock:
      outcome = remove_stale_lock(ctx, catalog);
      break;
  }

  const FixResult result =
      fix_result(ctx.log_file, fix, std::move(outcome.message), std::move(outcome.trashed));
  if (json_output)
    print_document(fix_result_json(result));
  else
    print_text(result.message);
  return 0;
}

}  // namespace sorvane
