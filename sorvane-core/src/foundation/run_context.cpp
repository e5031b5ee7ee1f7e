/*
 * Resolves the paths, names and services one run needs from a map of environment variables and the
 * path of the running executable. The process environment is first copied into such a map, so a
 * given map and the real environment go through the same code. HOME is settled before the rest
 * because several default locations are built from it. Values used as paths are taken byte for
 * byte, while domain and app names fall back to their defaults when they are not valid UTF-8.
 */
#include "foundation/run_context.hpp"

#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "foundation/platform.hpp"
#include "foundation/text.hpp"

extern char** environ;

namespace sorvane {

namespace {

using Environment = RunContext::Environment;

// The pointer leads into `env`, so it holds only while the map lives and the entry stays; null
// means unset, which differs from set but empty.
const std::string* lookup(const Environment& env, const char* name) {
  auto it = env.find(name);
  return it == env.end() ? nullptr : &it->second;
}

// A location: the value's bytes when set (even empty), else the default.
fs::path path_var(const Environment& env, const char* name, fs::path fallback) {
  const std::string* v = lookup(env, name);
  return v ? fs::path(*v) : std::move(fallback);
}

// A name: the value when set and valid UTF-8 (even empty), else the default.
std::string text_var(const Environment& env, const char* name, const char* fallback) {
  const std::string* v = lookup(env, name);
  return v && is_valid_utf8(*v) ? *v : std::string(fallback);
}

// A value that is set but empty gives an empty list, not the two defaults.
std::vector<fs::path> diag_dirs_var(const Environment& env, const fs::path& home) {
  const std::string* v = lookup(env, "VEK_DIAG_DIRS");
  if (!v || !is_valid_utf8(*v)) {
    return {home / "Library/Logs/DiagnosticReports", "/Library/Logs/DiagnosticReports"};
  }
  std::vector<fs::path> dirs;
  size_t start = 0;
  // With "/a::/b" the passes start at 0, 3 and 4: "/a" is added, the empty part is skipped, "/b"
  // is added, and the next start, 7, is past the size 6 and ends the loop.
  while (start <= v->size()) {
    size_t end = v->find(':', start);
    if (end == std::string::npos) end = v->size();
    if (end > start) dirs.emplace_back(v->substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

// ExifTool shipped beside the helper: in the app bundle, in a build tree, or vendored.
std::optional<fs::path> find_exiftool(const std::optional<fs::path>& executable) {
  if (!executable) return std::nullopt;
  std::error_code ec;
  // Beside the real executable, not beside a link the helper was started through.
  fs::path real = fs::canonical(*executable, ec);
  if (ec || !real.has_parent_path()) return std::nullopt;
  const fs::path dir = real.parent_path();
  static const char* const kCandidates[] = {
      "../Resources/exiftool/exiftool",
      "exiftool/exiftool",
      "../../vendor/exiftool/exiftool",
      "../../../vendor/exiftool/exiftool",
  };
  // The order is the precedence: the first candidate that is a regular file wins, and one that is
  // absent just moves the search on.
  for (const char* candidate : kCandidates) {
    fs::path p = dir / candidate;
    if (!fs::is_regular_file(p, ec)) continue;
    fs::path found = fs::canonical(p, ec);
    // A candidate that is there but can't be resolved ends the search; later ones are not tried.
    if (ec) return std::nullopt;
    return found;
  }
  return std::nullopt;
}

}  // namespace

RunContext RunContext::from_environment_map(const Environment& env,
                                            const std::optional<fs::path>& executable) {
  RunContext ctx;
  const std::string* home = lookup(env, "HOME");
  ctx.home = home ? fs::path(*home) : fs::path("/tmp");
  ctx.support_dir =
      path_var(env, "VEK_SUPPORT_DIR", ctx.home / "Library/Application Support" / "Sorvane");
  ctx.log_file =
      path_var(env, "VEK_LOG_FILE", ctx.home / "Library/Logs" / fmt::format("{}.log", "Sorvane"));
  ctx.lr_domain = text_var(env, "VEK_LR_DOMAIN", "com.adobe.LightroomClassicCC7");
  ctx.ic_domain = text_var(env, "VEK_IC_DOMAIN", "com.apple.ImageCapture");
  ctx.lr_app = text_var(env, "VEK_LR_APP", "Adobe Lightroom Classic");
  ctx.volumes_root = path_var(env, "VEK_VOLUMES_ROOT", "/Volumes");
  // A set value is taken as it stands, with no look at the disk, and the search is skipped.
  if (const std::string* exiftool = lookup(env, "VEK_EXIFTOOL")) {
    ctx.exiftool_path = fs::path(*exiftool);
  } else {
    ctx.exiftool_path = find_exiftool(executable);
  }
  ctx.perl = "/usr/bin/perl";
  ctx.lr_app_path = path_var(env, "VEK_LR_APP_PATH",
                             "/Applications/Adobe Lightroom Classic/Adobe Lightroom Classic.app");
  ctx.acr_prefs =
      path_var(env, "VEK_ACR_PREFS",
               ctx.home / "Library/Application Support/Adobe/CameraRaw/Defaults/Preferences.xmp");
  ctx.acr_cache = path_var(env, "VEK_ACR_CACHE", ctx.home / "Library/Caches/Adobe Camera Raw 2");
  ctx.diag_dirs = diag_dirs_var(env, ctx.home);
  ctx.finder_domain = text_var(env, "VEK_FINDER_DOMAIN", "com.apple.finder");
  ctx.system = std::make_shared<HostSystem>();
  ctx.free_space_reserve = 10737418240ULL;
  return ctx;
}

RunContext RunContext::from_environment() {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    // The first '=' splits the entry, so "A=b=c" gives the name "A" and the value "b=c".
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    // The first of duplicate entries wins, as with getenv.
    env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
  }
  return from_environment_map(env, platform::executable_path());
}

}  // namespace sorvane
