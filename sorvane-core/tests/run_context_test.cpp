/*
 * These tests check how RunContext turns environment variables and the path of the running
 * executable into the paths, preference domains and limits that the rest of the program reads.
 * Most of them pass a hand-made map to from_environment_map, so the result doesn't depend on the
 * machine running the tests; the last one reads the real process environment. The executable path
 * matters only for the ExifTool search, so tests about other values pass nullopt and expect no
 * ExifTool unless an override names one.
 */
#include "foundation/run_context.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "sandbox.hpp"

namespace sorvane {
namespace {

using Env = RunContext::Environment;
using Paths = std::vector<fs::path>;

TEST(RunContext, DefaultsFollowHome) {
  RunContext ctx = RunContext::from_environment_map({{"HOME", "/Users/ann"}}, std::nullopt);
  EXPECT_EQ(ctx.home, "/Users/ann");
  EXPECT_EQ(ctx.support_dir, "/Users/ann/Library/Application Support/Sorvane");
  EXPECT_EQ(ctx.log_file, "/Users/ann/Library/Logs/Sorvane.log");
  EXPECT_EQ(ctx.lr_domain, "com.adobe.LightroomClassicCC7");
  EXPECT_EQ(ctx.ic_domain, "com.apple.ImageCapture");
  EXPECT_EQ(ctx.lr_app, "Adobe Lightroom Classic");
  EXPECT_EQ(ctx.volumes_root, "/Volumes");
  EXPECT_EQ(ctx.perl, "/usr/bin/perl");
  EXPECT_EQ(ctx.lr_app_path, "/Applications/Adobe Lightroom Classic/Adobe Lightroom Classic.app");
  EXPECT_EQ(ctx.acr_prefs,
            "/Users/ann/Library/Application Support/Adobe/CameraRaw/Defaults/Preferences.xmp");
  EXPECT_EQ(ctx.acr_cache, "/Users/ann/Library/Caches/Adobe Camera Raw 2");
  EXPECT_EQ(ctx.diag_dirs,
            (Paths{"/Users/ann/Library/Logs/DiagnosticReports", "/Library/Logs/DiagnosticReports"}));
  EXPECT_EQ(ctx.finder_domain, "com.apple.finder");
  EXPECT_EQ(ctx.exiftool_path, std::nullopt);
  // 10 * 1024 * 1024 * 1024 bytes, so 10 GiB counted in binary units.
  EXPECT_EQ(ctx.free_space_reserve, 10737418240ULL);
  EXPECT_NE(ctx.system, nullptr);
}

// Each case covers one way a variable can be unset, empty or malformed. The rules differ by kind:
// text that isn't UTF-8 falls back to the default, an empty domain or log file is kept as given,
// and a path override keeps its bytes even when they aren't UTF-8.
TEST(RunContext, EnvironmentValues) {
  struct Case {
    const char* name;
    // Unset and empty differ for HOME: unset falls back to /tmp, while an empty value is used as
    // it is and leaves paths such as "Library/Logs/Sorvane.log" relative.
    Env env;
    fs::path support_dir;
    fs::path log_file;
    std::string lr_domain;
    // VEK_DIAG_DIRS is split at colons and empty pieces are dropped, so "::/a::/b:" gives /a and
    // /b. A value that is set but empty gives an empty list, not the two default folders.
    Paths diag_dirs;
    // An override is returned even when no such file exists, unlike the search beside the
    // executable, which passes over candidates that don't lead to a file.
    std::optional<fs::path> exiftool;
  } cases[] = {
      {"HOME unset", {},
       "/tmp/Library/Application Support/Sorvane", "/tmp/Library/Logs/Sorvane.log",
       "com.adobe.LightroomClassicCC7",
       {"/tmp/Library/Logs/DiagnosticReports", "/Library/Logs/DiagnosticReports"}, std::nullopt},
      {"HOME empty gives relative defaults", {{"HOME", ""}},
       "Library/Application Support/Sorvane", "Library/Logs/Sorvane.log",
       "com.adobe.LightroomClassicCC7",
       {"Library/Logs/DiagnosticReports", "/Library/Logs/DiagnosticReports"}, std::nullopt},
      {"diag dirs with empty pieces", {{"HOME", "/h"}, {"VEK_DIAG_DIRS", "::/a::/b:"}},
       "/h/Library/Application Support/Sorvane", "/h/Library/Logs/Sorvane.log",
       "com.adobe.LightroomClassicCC7", {"/a", "/b"}, std::nullopt},
      {"diag dirs empty", {{"HOME", "/h"}, {"VEK_DIAG_DIRS", ""}},
       "/h/Library/Application Support/Sorvane", "/h/Library/Logs/Sorvane.log",
       "com.adobe.LightroomClassicCC7", {}, std::nullopt},
      {"diag dirs not UTF-8", {{"HOME", "/h"}, {"VEK_DIAG_DIRS", "/a\xff"}},
       "/h/Library/Application Support/Sorvane", "/h/Library/Logs/Sorvane.log",
       "com.adobe.LightroomClassicCC7",
       {"/h/Library/Logs/DiagnosticReports", "/Library/Logs/DiagnosticReports"}, std::nullopt},
      {"domain not UTF-8 falls back", {{"HOME", "/h"}, {"VEK_LR_DOMAIN", "com.\xff"}},
       "/h/Library/Application Support/Sorvane", "/h/Library/Logs/Sorvane.log",
       "com.adobe.LightroomClassicCC7",
       {"/h/Library/Logs/DiagnosticReports", "/Library/Logs/DiagnosticReports"}, std::nullopt},
      {"domain empty is kept", {{"HOME", "/h"}, {"VEK_LR_DOMAIN", ""}},
       "/h/Library/Application Support/Sorvane", "/h/Library/Logs/Sorvane.log", "",
       {"/h/Library/Logs/DiagnosticReports", "/Library/Logs/DiagnosticReports"}, std::nullopt},
      {"path overrides keep raw bytes",
       {{"HOME", "/h"}, {"VEK_SUPPORT_DIR", "/s\xff"}, {"VEK_LOG_FILE", ""}},
       "/s\xff", "", "com.adobe.LightroomClassicCC7",
       {"/h/Library/Logs/DiagnosticReports", "/Library/Logs/DiagnosticReports"}, std::nullopt},
      {"ExifTool override is not checked", {{"HOME", "/h"}, {"VEK_EXIFTOOL", "/missing/et"}},
       "/h/Library/Application Support/Sorvane", "/h/Library/Logs/Sorvane.log",
       "com.adobe.LightroomClassicCC7",
       {"/h/Library/Logs/DiagnosticReports", "/Library/Logs/DiagnosticReports"},
       fs::path("/missing/et")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunContext ctx = RunContext::from_environment_map(c.env, std::nullopt);
    EXPECT_EQ(ctx.support_dir, c.support_dir);
    EXPECT_EQ(ctx.log_file, c.log_file);
    EXPECT_EQ(ctx.lr_domain, c.lr_domain);
    EXPECT_EQ(ctx.diag_dirs, c.diag_dirs);
    EXPECT_EQ(ctx.exiftool_path, c.exiftool);
  }
}

// The ExifTool search runs beside the real executable: a tree with an app bundle whose
// helper is started through a link from elsewhere.
TEST(RunContext, ExifToolFoundBesideRealExecutable) {
  // Paths are relative to a root that holds app/Contents/Helpers/sorvane, the real executable. The
  // cases fix the search order: Contents/Resources is tried before Contents/Helpers, and vendor
  // folders two and three levels above Helpers also count.
  struct Case {
    const char* name;
    std::vector<std::string> files;    // regular files under the root
    std::vector<std::string> folders;  // folders under the root
    // A relative target is resolved from the folder holding the link. From
    // app/Contents/Resources/exiftool, four steps up reach the root, so "../../../../tools/et"
    // leads to tools/et.
    std::vector<std::pair<std::string, std::string>> links;  // link -> target
    // This names the file a link leads to, not the link itself, as the search returns the resolved
    // path.
    std::optional<std::string> expected;                     // under the root
  } cases[] = {
      {"bundle resources through a link", {"tools/et"}, {},
       {{"app/Contents/Resources/exiftool/exiftool", "../../../../tools/et"}}, "tools/et"},
      {"first candidate wins",
       {"app/Contents/Resources/exiftool/exiftool", "app/Contents/Helpers/exiftool/exiftool"}, {},
       {}, "app/Contents/Resources/exiftool/exiftool"},
      {"a folder is skipped", {"app/Contents/Helpers/exiftool/exiftool"},
       {"app/Contents/Resources/exiftool/exiftool"}, {},
       "app/Contents/Helpers/exiftool/exiftool"},
      {"vendored two levels up", {"app/vendor/exiftool/exiftool"}, {}, {},
       "app/vendor/exiftool/exiftool"},
      {"vendored three levels up", {"vendor/exiftool/exiftool"}, {}, {},
       "vendor/exiftool/exiftool"},
      {"dangling link skipped", {}, {},
       {{"app/Contents/Resources/exiftool/exiftool", "/nonexistent/et"}}, std::nullopt},
      {"none", {}, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox box;
    // The tree sits one level down so that bin, created next to it, lies outside everything the
    // search should look at.
    const fs::path root = box.root() / "r";
    box.write_file(root / "app/Contents/Helpers/sorvane", "");
    fs::create_directories(box.root() / "bin");
    // The executable is handed over through this link. A search that didn't resolve it first would
    // look around bin, where there is no ExifTool, and the cases with an expected path would fail.
    fs::create_symlink(root / "app/Contents/Helpers/sorvane", box.root() / "bin/sorvane");
    for (const auto& f : c.files) box.write_file(root / f, "");
    for (const auto& d : c.folders) fs::create_directories(root / d);
    for (const auto& [link, target] : c.links) {
      // The parent folder has to exist before the link can be made; the target doesn't, which is
      // what allows the dangling case.
      fs::create_directories((root / link).parent_path());
      fs::create_symlink(target, root / link);
    }

    RunContext ctx =
        RunContext::from_environment_map({{"HOME", "/h"}}, box.root() / "bin/sorvane");
    if (c.expected) {
      // The expected path is canonicalized as well, because the sandbox root may itself be reached
      // through a link, as temporary folders on macOS are.
      EXPECT_EQ(ctx.exiftool_path, fs::weakly_canonical(root / *c.expected));
    } else {
      EXPECT_EQ(ctx.exiftool_path, std::nullopt);
    }
  }
}

// An executable path that can't be resolved must end in "no ExifTool" and not in an exception.
TEST(RunContext, MissingExecutableFindsNoExifTool) {
  RunContext ctx = RunContext::from_environment_map({}, fs::path("/nonexistent/sorvane"));
  EXPECT_EQ(ctx.exiftool_path, std::nullopt);
}

TEST(RunContext, ReadsTheProcessEnvironment) {
  const char* home = std::getenv("HOME");
  RunContext ctx = RunContext::from_environment();
  // HOME may be missing where the tests run, so the expectation repeats the /tmp fallback instead
  // of assuming that it is set.
  EXPECT_EQ(ctx.home, home ? fs::path(home) : fs::path("/tmp"));
}

}  // namespace
}  // namespace sorvane
