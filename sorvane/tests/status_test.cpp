/*
 * Checks the status command's report, as JSON and as text, against exact expected wording. Most
 * tests build a fresh Sandbox, plant files, settings and scripted answers for the Mac tools, then
 * start the real program and read what it printed. All of that setup has to precede the run,
 * because the environment and fixtures are read when the program starts. The last test instead
 * calls gather_status in-process with a ScriptedSystem, which lets it pass in its own time. Issue
 * lists are compared whole, so their order and any extra issue count too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "fingerprint.hpp"
#include "foundation/error.hpp"
#include "foundation/platform.hpp"
#include "foundation/system_services.hpp"
#include "lightroom_kit.hpp"
#include "sandbox.hpp"
#include "sandbox_context.hpp"
#include "scripted_system.hpp"
#include "status_report.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// These three texts are compared character for character with the program's output, so a change of
// wording there must be repeated here.
const char* const kNoPrefs =
    "Lightroom Classic hasn't been set up on this Mac yet (no preferences found).";
const char* const kNotOpen =
    "Lightroom Classic isn't open. Photos you send wait safely until it is.";
const char* const kNoExiftool =
    "exiftool is missing, so ratings and keywords can't be added (photos still send).";

// Keeps the report's order, which the callers compare. A missing "issues" or "message" makes at()
// throw, which fails the test.
std::vector<std::string> messages(const ordered_json& doc) {
  std::vector<std::string> out;
  for (const auto& issue : doc.at("issues")) out.push_back(issue.at("message"));
  return out;
}

// Works as an order check because ordered_json keeps keys as they stood in the parsed text, where
// plain json would sort them.
std::vector<std::string> keys(const ordered_json& obj) {
  std::vector<std::string> out;
  for (const auto& [k, v] : obj.items()) out.push_back(k);
  return out;
}

TEST(Status, NoLightroomPreferences) {
  testkit::Sandbox box;
  testkit::RunResult r = box.run({"--json", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ordered_json doc = r.doc();
  // Pins both the set of top-level keys and their order, so adding, dropping or moving one fails
  // here.
  EXPECT_EQ(keys(doc), (std::vector<std::string>{"app", "version", "lightroom_running",
                                                 "lightroom_prefs_found", "catalog", "watched",
                                                 "cards", "free_space", "stop_photos_on_card",
                                                 "exiftool", "ready", "issues"}));
  EXPECT_EQ(doc["app"], "VEK Kestrune");
  EXPECT_EQ(doc["version"], "0.2.0");
  EXPECT_FALSE(doc["lightroom_prefs_found"]);
  EXPECT_TRUE(doc["catalog"].is_null());
  // Comparing the dumped text also pins key order and tells an explicit null from an absent key,
  // which separate lookups would not.
  EXPECT_EQ(doc["watched"].dump(),
            R"({"path":null,"source":"none","lightroom_path":null,"exists":false,)"
            R"("mismatch":false,"waiting":0,"stuck":0})");
  EXPECT_EQ(doc["cards"].dump(), "[]");
  EXPECT_TRUE(doc["free_space"].is_null());  // df has no answer in this sandbox
  EXPECT_FALSE(doc["ready"]);
  // With no preferences at all, the missing folder and catalog get no issues of their own; the one
  // error covers them. The inner brace lists become objects because each holds pairs that start
  // with a string.
  EXPECT_EQ(doc["issues"].dump(),
            ordered_json::array(
                {{{"level", "error"},
                  {"message", kNoPrefs},
                  {"fix",
                   "Open Lightroom Classic once, then set up Auto Import: File > Auto Import > "
                   "Auto Import Settings."}},
                 {{"level", "warning"}, {"message", kNoExiftool}, {"fix", "Reinstall the app."}}})
                .dump());

  // The same sandbox again, now as text: null values appear here as "unknown", "not set" and "?".
  r = box.run({"status"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "VEK Kestrune 0.2.0\nLightroom Classic: not running\nCatalog: unknown\n"
            "Watched folder: not set (0 waiting, 0 stuck)\nCards: none\nFree space: ?\n"
            "Not ready:\n"
            "  - [error] " +
                std::string(kNoPrefs) +
                " Fix: Open Lightroom Classic once, then set up Auto Import: File > Auto Import > "
                "Auto Import Settings.\n"
                "  - [warning] " +
                kNoExiftool + " Fix: Reinstall the app.\n");
}

// One row per cause of trouble, each in its own sandbox so that no file or setting leaks into the
// next row. Every row leaves exiftool unset, so its warning closes each expected list.
TEST(Status, ReadinessRows) {
  struct Case {
    const char* name;
    std::optional<std::string> watched;   // "~/" and "{root}" are filled in
    std::optional<std::string> override;  // settings.json's watched_folder
    bool make_watched;
    bool catalog_exists;
    uint64_t free_kib;
    bool running;
    std::vector<std::string> want;  // issue messages, "{w}"/"{o}"/"{c}" filled in
  };
  // 10737418240 bytes are 10485760 KiB, the unit set_free_kib takes. Rows with exactly this much
  // free expect no space issue, so the limit itself is enough; one KiB less is not. Both amounts
  // round to 10.7 GB, hence the same figure twice in that row's message.
  const uint64_t reserve_kib = 10737418240ULL / 1024;
  const std::vector<Case> cases = {
      {"watched folder missing, catalog missing",
       "~/Auto Import",
       std::nullopt,
       false,
       false,
       reserve_kib,
       false,
       {"The watched folder {w} doesn't exist yet; it will be created on the first send.", kNotOpen,
        "The last catalog Lightroom used ({c}) can't be found.", kNoExiftool}},
      {"no watched folder in the preferences",
       std::nullopt,
       std::nullopt,
       false,
       true,
       reserve_kib,
       true,
       {"Lightroom Classic's Auto Import has no watched folder.", kNoExiftool}},
      {"override disagrees with Lightroom",
       "~/Auto Import",
       "{root}/Other",
       true,
       true,
       reserve_kib,
       true,
       {"Lightroom watches {w} but VEK Kestrune sends to {o}.",
        "The watched folder {o} doesn't exist yet; it will be created on the first send.",
        kNoExiftool}},
      {"free space one KiB under the reserve",
       "~/Auto Import",
       std::nullopt,
       true,
       true,
       reserve_kib - 1,
       true,
       {"Only 10.7 GB free. Sending needs at least 10.7 GB to spare.", kNoExiftool}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox box;
    const std::string home = box.home().string(), root = box.root().string();
    auto fill = [&](std::string s) {
      for (auto [from, to] : std::map<std::string, std::string>{{"{root}", root},
                                                                {"{w}", home + "/Auto Import"},
                                                                {"{o}", root + "/Other"},
                                                                {"{c}", home + "/Cat.lrcat"}}) {
        // Searches from the start after each replacement, so a path that contained its own
        // placeholder would loop forever.
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
      }
      return s;
    };
    if (c.make_watched) fs::create_directories(box.home() / "Auto Import");
    if (c.catalog_exists) box.write_file(box.home() / "Cat.lrcat", "catalog");
    if (c.override)
      box.write_file(box.support_dir() / "settings.json",
                     nlohmann::json{{"watched_folder", fill(*c.override)}}.dump());
    // The preferences name the same catalog in every row; only whether the file was written above
    // differs. "~/" is passed on as it is and comes back in the report as the sandbox's home.
    lrkit::set_defaults(box, lrkit::prefs_plist(c.watched, "~/Cat.lrcat"));
    lrkit::set_lightroom_running(box, c.running);
    lrkit::set_free_kib(box, c.free_kib);

    testkit::RunResult r = box.run({"--json", "status"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ordered_json doc = r.doc();
    std::vector<std::string> want;
    for (const std::string& m : c.want) want.push_back(fill(m));
    EXPECT_EQ(messages(doc), want);
    bool has_error = false;
    for (const auto& issue : doc["issues"]) has_error = has_error || issue["level"] == "error";
    // Warnings alone leave the report ready. The exiftool warning is present in every row, so only
    // an error may turn ready off.
    EXPECT_EQ(doc["ready"], !has_error);
    EXPECT_EQ(
        doc["catalog"].dump(),
        ordered_json({{"name", "Cat"}, {"path", home + "/Cat.lrcat"}, {"exists", c.catalog_exists}})
            .dump());
    // Free space is measured where photos land, or on the home folder while that is missing.
    const std::string measured =
        c.override ? home : (c.make_watched ? home + "/Auto Import" : home);
    // The override row expects home although Auto Import exists, because photos would go to
    // {root}/Other, which is never created.
    EXPECT_EQ(doc["free_space"]["path"], measured);
    EXPECT_EQ(doc["free_space"]["free_bytes"], c.free_kib * 1024);
    // Compares pointers, not text. That holds for the first row because c refers to the element
    // inside cases.
    if (c.name == cases[0].name) {
      EXPECT_EQ(doc["watched"]["source"], "lightroom");
      EXPECT_FALSE(doc["watched"]["exists"]);
    }
  }
}

TEST(Status, DamagedSettingsBecomeTheFirstIssue) {
  testkit::Sandbox box;
  // This is well-formed JSON, so it is the content and not the syntax that counts as damage.
  box.write_file(box.support_dir() / "settings.json", "{\"card_prompt\": \"yes\"}");
  fs::create_directories(box.home() / "Auto Import");
  lrkit::set_defaults(box, lrkit::prefs_plist("~/Auto Import", std::nullopt));
  testkit::RunResult r = box.run({"--json", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ordered_json doc = r.doc();
  ASSERT_FALSE(doc["issues"].empty());
  const auto& first = doc["issues"][0];
  EXPECT_EQ(first["level"], "error");
  EXPECT_EQ(first["message"], "The settings file is damaged (" +
                                  (box.support_dir() / "settings.json").string() +
                                  "). Fix or remove it, then try again.");
  EXPECT_TRUE(first["fix"].is_null());
  // Damaged settings don't stop the report: the exit code is still 0 and the watched folder is
  // taken from Lightroom's preferences.
  EXPECT_EQ(doc["watched"]["source"], "lightroom");
  EXPECT_FALSE(doc["ready"]);
}

// The message is the same wherever the path came from, but the fix must point to the place where
// the user can change it.
TEST(Status, AWatchedFolderThatIsAFileIsAnError) {
  struct Case {
    const char* name;
    bool as_override;  // settings.json names the file, else Lightroom's preferences do
    const char* fix;
  };
  for (const Case& c :
       {Case{"Lightroom's folder", false,
             "In Lightroom Classic choose File > Auto Import > Auto Import Settings. Click Choose "
             "next to Watched Folder and pick an empty folder (for example a new folder Pictures "
             "> Lightroom Auto Import). Pick the destination and import options, then turn on "
             "File > Auto Import > Enable Auto Import."},
        Case{"the helper's own setting", true,
             "Choose a folder as the watched folder in Settings, or clear it to use Lightroom's "
             "own."}}) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox box;
    const fs::path file = box.write_file(box.home() / "Auto Import", "a photo");
    if (c.as_override) {
      box.write_file(box.support_dir() / "settings.json",
                     nlohmann::json{{"watched_folder", file.string()}}.dump());
      // Without a folder in the preferences, the path can only have come from settings.json.
      lrkit::set_defaults(box, lrkit::prefs_plist(std::nullopt, std::nullopt));
    } else {
      lrkit::set_defaults(box, lrkit::prefs_plist("~/Auto Import", std::nullopt));
    }
    lrkit::set_lightroom_running(box, true);
    // About 1 TB, well above the reserve, so low space can't take the first place in the issues.
    lrkit::set_free_kib(box, 1000000000);
    testkit::RunResult r = box.run({"--json", "status"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const ordered_json doc = r.doc();
    ASSERT_FALSE(doc["issues"].empty()) << r.out;
    const auto& first = doc["issues"][0];
    EXPECT_EQ(first["level"], "error");
    EXPECT_EQ(first["message"], "The watched folder " + file.string() + " isn't a folder.");
    EXPECT_EQ(first["fix"], c.fix);
    // Something does exist at that path, so it must not be reported as a folder still to be
    // created.
    for (const std::string& m : messages(doc))
      EXPECT_EQ(m.find("doesn't exist yet"), std::string::npos) << m;
    EXPECT_FALSE(doc["ready"]);
    // Asking for the status must not replace the file with a folder.
    EXPECT_EQ(box.read_file(file), "a photo");
  }
}

TEST(Status, ExiftoolAndStopPhotosSetting) {
  struct Case {
    const char* name;
    std::optional<std::string> exiftool;  // VEK_EXIFTOOL; "{root}" is the sandbox
    std::optional<std::string> hot_plug;  // what defaults prints for disableHotPlug
    bool want_exiftool, want_stop;
  };
  // The hot plug rows show that space around the value is ignored while case counts: " YES\n" is
  // on, "yes\n" is off. A folder given as exiftool counts as missing. The first row needs a real
  // /usr/bin/exiftool on the test machine.
  for (const Case& c :
       {Case{"real exiftool, Photos kept closed", "/usr/bin/exiftool", "1\n", true, true},
        Case{"exiftool path is a folder", "{root}", "0\n", false, false},
        Case{"hot plug YES", std::nullopt, " YES\n", false, true},
        Case{"hot plug yes is not YES", std::nullopt, "yes\n", false, false}}) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox box;
    if (c.exiftool)
      box.env()["VEK_EXIFTOOL"] = *c.exiftool == "{root}" ? box.root().string() : *c.exiftool;
    lrkit::set_defaults(box, std::nullopt, c.hot_plug);
    ordered_json doc = box.run({"--json", "status"}).doc();
    EXPECT_EQ(doc["exiftool"], c.want_exiftool);
    EXPECT_EQ(doc["stop_photos_on_card"], c.want_stop);
    std::vector<std::string> m = messages(doc);
    // The flag and the warning must agree: the issue appears exactly when exiftool is reported as
    // absent.
    EXPECT_EQ(std::find(m.begin(), m.end(), kNoExiftool) != m.end(), !c.want_exiftool);
  }
}

TEST(Status, PathsThatAreNotUtf8) {
  testkit::Sandbox box;
  // A lone E9 byte followed by "m" is not valid UTF-8, though it is a legal name on file systems
  // that accept any bytes.
  const fs::path odd = box.root() / "h\xE9me";
  fs::create_directories(odd / "Auto Import");
  box.write_file(odd / "Cat.lrcat", "c");
  box.env()["HOME"] = odd.string();
  lrkit::set_defaults(box, lrkit::prefs_plist("~/Auto Import", "~/Cat.lrcat"));
  // The bad byte is shown as U+FFFD, the bytes EF BF BD, since JSON text must be valid UTF-8.
  const std::string shown = box.root().string() + "/h\xEF\xBF\xBDme";
  testkit::RunResult r = box.run({"--json", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ordered_json doc = r.doc();
  EXPECT_EQ(doc["watched"]["path"], shown + "/Auto Import");
  // True only if the lookup used the original bytes; no folder exists under the replaced spelling.
  EXPECT_EQ(doc["watched"]["exists"], true);
  EXPECT_EQ(doc["catalog"]["path"], shown + "/Cat.lrcat");
  EXPECT_EQ(doc["catalog"]["exists"], true);
  r = box.run({"status"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\nWatched folder: " + shown + "/Auto Import (0 waiting"), std::string::npos)
      << r.out;
}

TEST(Status, ListsCardsAndNeverWritesThem) {
  testkit::Sandbox box;
  fs::path card = box.make_card("EOS_DIGITAL");
  box.write_file(card / "DCIM/100CANON/IMG_0001.CR3", "raw");
  box.write_file(card / "DCIM/100CANON/IMG_0001.JPG", "jpeg");
  // Taken after the last write to the card and compared after both runs. It covers modification
  // times and inodes, so even rewriting the same bytes would show.
  auto before = testkit::tree_fingerprint(card);
  testkit::RunResult text = box.run({"status"});
  ordered_json doc = box.run({"--json", "status"}).doc();
  EXPECT_EQ(testkit::tree_fingerprint(card), before);
  ASSERT_EQ(doc["cards"].size(), 1u);
  EXPECT_EQ(doc["cards"][0]["name"], "EOS_DIGITAL");
  EXPECT_NE(text.out.find("\nCards: EOS_DIGITAL\n"), std::string::npos) << text.out;
}

// In-process, so that the clock can be moved past the half hour.
TEST(Status, PhotosWaitingMoreThanHalfAnHour) {
  testkit::Sandbox box;
  const fs::path w = box.home() / "Auto Import";
  box.write_file(w / "a.jpg", "a");
  box.write_file(w / "b.nef", "b");
  struct stat st {};
  ::stat((w / "a.jpg").c_str(), &st);
  // A file's change time can't be set to a chosen value, so the test makes files in different
  // seconds and picks `now` to suit.
  const time_t old_second = st.st_ctime;
  // The other three must change in a later second than the first two.
  for (int i = 0; i < 300; ++i) {
    // Each rewrite renews the change time. With 10 ms pauses the loop allows about 3 seconds for
    // the next second to begin.
    box.write_file(w / "c.jpg", "c");
    ::stat((w / "c.jpg").c_str(), &st);
    if (st.st_ctime > old_second) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(st.st_ctime, old_second);
  box.write_file(w / "d.heic", "d");
  box.write_file(w / "e.mov", "e");

  auto mac = std::make_shared<testkit::ScriptedSystem>();
  mac->answer("defaults export *", lrkit::prefs_plist(w.string(), std::nullopt));
  // 2^40 is about 100 times the reserve of 10737418240, so no space issue joins the lists below.
  mac->free_answers = {uint64_t{1} << 40};
  sorvane::RunContext ctx = testkit::sandbox_context(box);
  ctx.exiftool_path = "/usr/bin/exiftool";
  ctx.system = mac;
  std::timespec now{};
  // A file changed during old_second has waited more than 1800 seconds by then. One changed a
  // second later has waited 1800 at most, which is not yet more than 30 minutes.
  now.tv_sec = old_second + 1801;

  struct Case {
    const char* name;
    bool running;
    std::vector<std::string> want;
  };
  for (const Case& c :
       {Case{"Lightroom closed",
             false,
             {"5 photos are waiting for Lightroom.", kNotOpen,
              "Lightroom hasn't recorded a catalog yet."}},
        Case{"Lightroom open",
             true,
             {"Lightroom hasn't picked up 2 photos waiting for more than 30 minutes.",
              "Lightroom hasn't recorded a catalog yet."}}}) {
    SCOPED_TRACE(c.name);
    // pgrep exits with 0 when it finds a process and 1 when it finds none. The context shares
    // `mac`, so the new answer reaches the next gather_status.
    mac->answer("pgrep *", "", c.running ? 0 : 1);
    sorvane::StatusReport report = sorvane::gather_status(ctx, now);
    // The counts don't depend on Lightroom; only the message does. Closed, it speaks of all 5
    // waiting photos; open, only of the 2 that are overdue.
    EXPECT_EQ(report.watched.waiting, 5u);
    EXPECT_EQ(report.watched.stuck, 2u);
    std::vector<std::string> got;
    for (const auto& issue : report.issues) got.push_back(issue.message);
    EXPECT_EQ(got, c.want);
    // None of these issues is an error, so the text says ready and still lists them underneath.
    EXPECT_TRUE(report.ready);
    EXPECT_NE(sorvane::status_text(report).find("\nReady to send.\n  - ["), std::string::npos);
  }
}

}  // namespace
