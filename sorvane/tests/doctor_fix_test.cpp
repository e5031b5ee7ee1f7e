// `sorvane doctor --fix` end to end: the refusals of each fix in their order, the
// confirmation, and what reaches Finder and the Trash (played inside the sandbox).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "lightroom_kit.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Compared word for word, both as the JSON "warning" field and as the first line of the plain
// output, so a change of wording in the program has to be made here too.
const char* const kWarning =
    "This moves something to the Trash (you can put it back). Quit Lightroom Classic first.";
// Expected from two fixes, reveal-catalog and remove-stale-lock, which share this sentence.
const char* const kNoCatalog = "Lightroom hasn't recorded a catalog that exists on this Mac.";

// GoogleTest builds a new object for each test, so no preference, fixture or log passes from one
// test to the next. Inside a test they do pile up, which is why the loops below clear the logs
// between cases.
class DoctorFixTest : public ::testing::Test {
 protected:
  // The starting state is a Mac with no catalog recorded, none of the programs running and an
  // `open` that succeeds whatever it is given. Tests change only what they are about.
  void SetUp() override {
    lrkit::set_defaults(box_, lrkit::prefs_plist(std::nullopt, std::nullopt));
    running({});
    box_.set_fixture("open", json::array({{{"args", {"**"}}, {"exit", 0}}}));
  }

  // The programs pgrep finds, by the bracketed pattern the helper asks for.
  void running(const std::vector<std::string>& patterns) {
    // The catch-all goes last, so that a listed pattern gets its exit 0 (pgrep found a process)
    // and the rest get 1 (none found). An empty list leaves only the catch-all. Tests call this
    // repeatedly and count on each call replacing the rules before it.
    json rules = json::array();
    for (const auto& p : patterns) rules.push_back({{"args", {"-f", p}}, {"exit", 0}});
    rules.push_back({{"args", {"-f", "**"}}, {"exit", 1}});
    box_.set_fixture("pgrep", rules);
  }

  // Replaces the recorded preferences as a whole: leaving out `recent` also drops the recent
  // catalogs set by an earlier call.
  void catalog_prefs(const std::optional<std::string>& to_load,
                     const std::vector<std::string>& recent = {}) {
    lrkit::set_defaults(box_, lrkit::prefs_plist(std::nullopt, to_load, recent));
  }

  // The folder named by the sandbox's environment. cache_setting() writes to the preferences file
  // and does not change this path, so a test that uses a setting must compare with the folder it
  // set.
  fs::path acr_cache() { return *box_.env().at("VEK_ACR_CACHE"); }
  fs::path trash() const { return box_.root() / "Trash"; }

  // Writes a preferences file holding just this one attribute. The path goes in as it stands, so
  // it must not contain characters that XML needs escaped, such as a double quote.
  void cache_setting(const fs::path& folder) {
    box_.write_file(*box_.env().at("VEK_ACR_PREFS"),
                    "<rdf:Description crs:NegativeCachePath2=\"" + folder.string() + "\"/>");
  }

  // Keeps the arguments in the order of the calls, so a comparison with a full list checks number,
  // order and content at once. Loops that do this remove kit.log first, otherwise calls from
  // earlier cases would be counted too.
  std::vector<std::vector<std::string>> calls_of(const std::string& program) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : box_.calls(program)) out.push_back(c.args);
    return out;
  }

  // A failed fix: exit 1, its sentence in the error document, one ERROR line logged.
  void expect_refused(const std::vector<std::string>& args, const std::string& error) {
    // JSON output is needed here because the sentence is read from the "error" field of the
    // result.
    std::vector<std::string> full{"--json", "doctor", "--fix"};
    full.insert(full.end(), args.begin(), args.end());
    auto r = box_.run(full);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.doc()["error"], error);
    // The log must hold exactly this one error. A test that expects several refusals has to remove
    // the log file before each further one.
    EXPECT_EQ(lrkit::log_messages(box_, "ERROR"), std::vector<std::string>{error});
    EXPECT_TRUE(lrkit::log_messages(box_, "INFO").empty());
    // No call to osascript means that nothing was sent to the Trash. This looks at the calls
    // recorded so far, so it cannot follow a successful Trash fix in the same test unless kit.log
    // is removed.
    EXPECT_TRUE(calls_of("osascript").empty());
  }

  testkit::Sandbox box_;
};

TEST_F(DoctorFixTest, TrashFixesAskForConfirmationFirst) {
  for (const char* fix : {"clear-acr-cache", "remove-stale-lock"}) {
    SCOPED_TRACE(fix);
    // Gives clear-acr-cache something to lose, so going ahead without confirmation would show.
    box_.write_file(acr_cache() / "Cache0001.dat", "data");
    // Taken before both runs, so the one comparison below covers the JSON and the plain form
    // together.
    const size_t calls_before = box_.calls().size();

    auto r = box_.run({"--json", "doctor", "--fix", fix});
    EXPECT_EQ(r.exit_code, 3);
    // Compared as text, which makes key order, the two-space indent and the final newline part of
    // what is promised. ordered_json keeps the keys as written here; a plain json object would
    // sort them.
    EXPECT_EQ(r.out, ordered_json({{"fix", fix},
                                   {"needs_confirmation", true},
                                   {"ok", false},
                                   {"warning", kWarning}})
                             .dump(2) +
                         "\n");
    auto text = box_.run({"doctor", "--fix", fix});
    EXPECT_EQ(text.exit_code, 3);
    EXPECT_EQ(text.out, std::string(kWarning) + "\nRun again with --yes to go ahead.\n");

    // Nothing was read, checked or changed, and nothing was logged.
    EXPECT_EQ(box_.calls().size(), calls_before);
    EXPECT_TRUE(fs::exists(acr_cache() / "Cache0001.dat"));
    EXPECT_FALSE(fs::exists(box_.log_file()));
  }
}

TEST_F(DoctorFixTest, UnknownFixIsRefusedAfterReadingThePreferences) {
  // Differs from a known fix only in its capitals, so names are matched by exact case. It also
  // ends in exit 1, not in the request for confirmation.
  expect_refused({"Reveal-Catalog"},
                 "Unknown checkup fix 'Reveal-Catalog'. Known: reveal-catalog, reveal-acr-cache, "
                 "reveal-crash-reports, clear-acr-cache, remove-stale-lock");
  // Exactly one call shows that the preferences were read before the name was refused, and read
  // once.
  EXPECT_EQ(calls_of("defaults").size(), 1u);
}

TEST_F(DoctorFixTest, RevealFixesOpenFinder) {
  const fs::path catalog = box_.write_file(box_.home() / "Pictures/LR/Cat.lrcat", "catalog");
  // A folder on disk, as application bundles are, so a check for "is a directory" alone would let
  // it be opened.
  const fs::path app = box_.root() / "Applications/Tool.app";
  fs::create_directories(app / "Contents/MacOS");
  // A plain file, so the path run.command/Cache used below cannot exist. Going up from it,
  // run.command is no folder either, and the first folder reached is the sandbox root.
  const fs::path script = box_.write_file(box_.root() / "run.command", "#!/bin/sh\n");
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<std::string> args;
    std::vector<std::string> open_args;
    std::string message;
  };
  // The order matters, because each setup leaves its changes behind. The two cases on acr_cache()
  // must come before those that call cache_setting(), whose setting would then decide the folder.
  // Expected paths are worked out while the array is built, before any setup has run.
  const Case cases[] = {
      {"catalog to load missing: the first recent one that exists",
       [&] {
         catalog_prefs((box_.home() / "Gone.lrcat").string(),
                       {(box_.home() / "Other.lrcat").string(), catalog.string()});
       },
       {"reveal-catalog"},
       {"-R", catalog.string()},
       "Showing " + catalog.string() + " in Finder."},
      {"--yes changes nothing for a reveal",
       [&] { catalog_prefs(catalog.string()); },
       {"reveal-catalog", "--yes"},
       {"-R", catalog.string()},
       "Showing " + catalog.string() + " in Finder."},
      {"cache folder that exists",
       [&] { fs::create_directories(acr_cache()); },
       {"reveal-acr-cache"},
       {acr_cache().string()},
       "Opened " + acr_cache().string() + " in Finder."},
      {"cache folder that does not exist: its parent",
       [&] { fs::remove_all(acr_cache()); },
       {"reveal-acr-cache"},
       {acr_cache().parent_path().string()},
       "Opened " + acr_cache().parent_path().string() + " in Finder."},
      {"cache setting naming an application: never opened",
       [&] { cache_setting(app); },
       {"reveal-acr-cache"},
       {app.parent_path().string()},
       "Opened " + app.parent_path().string() + " in Finder."},
      {"cache setting naming a file inside a missing folder: the nearest plain folder",
       [&] { cache_setting(script / "Cache"); },
       {"reveal-acr-cache"},
       {box_.root().string()},
       "Opened " + box_.root().string() + " in Finder."},
      {"first crash-report folder, relative: cannot be read as an option",
       [&] { box_.env()["VEK_DIAG_DIRS"] = "-diag:/Library/Logs/DiagnosticReports"; },
       {"reveal-crash-reports"},
       {"./-diag"},
       "Opened -diag in Finder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    // Both logs go after the setup and before the run, so the exact comparisons below see this
    // case alone.
    fs::remove(box_.root() / "kit.log");
    fs::remove(box_.log_file());
    std::vector<std::string> args{"--json", "doctor", "--fix"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = box_.run(args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // args[0] is the fix itself, so an added --yes does not show up in "action". A reveal still
    // reports "trashed", as an empty array.
    EXPECT_EQ(r.out, ordered_json({{"ok", true},
                                   {"action", c.args[0]},
                                   {"message", c.message},
                                   {"trashed", json::array()}})
                             .dump(2) +
                         "\n");
    // One call with exactly these arguments. For the relative folder, `open` gets "./-diag", which
    // it cannot take for an option, while the message keeps "-diag".
    EXPECT_EQ(calls_of("open"), std::vector<std::vector<std::string>>{c.open_args});
    EXPECT_EQ(lrkit::log_messages(box_, "INFO"),
              std::vector<std::string>{"checkup fix " + c.args[0] + ": " + c.message});
  }
}

TEST_F(DoctorFixTest, RevealRefusals) {
  expect_refused({"reveal-catalog"}, kNoCatalog);
  // expect_refused() wants a single ERROR line, and the first refusal has already written one.
  fs::remove(box_.log_file());
  box_.env()["VEK_DIAG_DIRS"] = "";
  expect_refused({"reveal-crash-reports"}, "No crash report folder is known.");
  // kit.log was kept between the two refusals, so this covers both.
  EXPECT_TRUE(calls_of("open").empty());
}

TEST_F(DoctorFixTest, ClearCacheNamesEveryRunningApplication) {
  box_.write_file(acr_cache() / "Cache0001.dat", "data");
  struct Case {
    std::vector<std::string> patterns;
    std::string names;
  };
  // The bracket is a one-letter character class: "[A]dobe Bridge" matches a command line with
  // "Adobe Bridge" but not one that contains the pattern itself. The names in the message are
  // joined with " and ".
  const Case cases[] = {
      {{"[L]ightroom Classic.app/Contents/MacOS", "[A]dobe Photoshop"},
       "Lightroom Classic and Adobe Photoshop"},
      {{"[A]dobe Bridge"}, "Adobe Bridge"},
      {{"[L]ightroom Classic.app/Contents/MacOS", "[A]dobe Photoshop", "[A]dobe Bridge"},
       "Lightroom Classic and Adobe Photoshop and Adobe Bridge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    running(c.patterns);
    fs::remove(box_.log_file());
    fs::remove(box_.root() / "kit.log");
    expect_refused({"clear-acr-cache", "--yes"},
                   "Quit " + c.names +
                       " first: it is using the Camera Raw cache. Nothing was changed.");
    // All three are asked about in each case, even when the first is already found running;
    // stopping at the first hit would leave names out of the message.
    EXPECT_EQ(calls_of("pgrep"), (std::vector<std::vector<std::string>>{
                                     {"-f", "[L]ightroom Classic.app/Contents/MacOS"},
                                     {"-f", "[A]dobe Photoshop"},
                                     {"-f", "[A]dobe Bridge"}}));
    EXPECT_TRUE(fs::exists(acr_cache() / "Cache0001.dat"));
  }
}

TEST_F(DoctorFixTest, ClearCacheRefusesWhatIsNotPlainlyACache) {
  const fs::path real = box_.root() / "real-cache";
  fs::create_directories(real);
  // The link is the last part of the path here, and that is refused although its target is a real
  // folder. A link higher up in the path is accepted, as the next test shows.
  fs::create_symlink(real, box_.root() / "linked-cache");
  const fs::path volume = box_.volumes_root() / "Photos SSD";
  fs::create_directories(volume);
  const fs::path two_deep = box_.root() / "deep";
  // The folders a/b/c/d put the photo at the deepest level the scan still reaches.
  box_.write_file(two_deep / "a/b/c/d/IMG_0001.JPG", "jpeg");
  const fs::path archive = box_.root() / "Archive";
  // Camera is the fifth folder down, one below the scan's four levels, so the refusal has to come
  // without the photo being found.
  box_.write_file(archive / "2023/Italy/Rome/Day1/Camera/IMG_0001.JPG", "jpeg");
  const fs::path with_catalog = box_.root() / "with-catalog";
  // Upper-case extension, one folder down: the check must ignore case and look below the top.
  box_.write_file(with_catalog / "x/Old.LRCAT", "catalog");
  const fs::path with_video = box_.root() / "with-video";
  box_.write_file(with_video / "clip.mov", "video");
  // The folder is left empty, so only its place on a card can be the reason to refuse it.
  const fs::path on_card = box_.make_card("EOS_DIGITAL") / "cache";
  fs::create_directories(on_card);

  // For a path that is missing or is a link; not_cache below is for a real folder that must not be
  // cleared.
  const auto not_plain = [](const fs::path& p) {
    return "The Camera Raw cache folder " + p.string() +
           " doesn't exist (or isn't a plain folder). Nothing to clear.";
  };
  const auto not_cache = [](const fs::path& p) {
    return p.string() +
           " doesn't look like a cache folder (it holds photos, catalogs or other files, or is a "
           "top-level folder). Nothing was changed; clear it from Lightroom's Settings > "
           "Performance > Purge Cache instead.";
  };
  struct Case {
    const char* name;
    fs::path setting;
    std::string error;
  };
  const Case cases[] = {
      {"missing folder", box_.root() / "none", not_plain(box_.root() / "none")},
      {"a link to a folder", box_.root() / "linked-cache", not_plain(box_.root() / "linked-cache")},
      {"the home folder", box_.home(), not_cache(box_.home())},
      {"a folder holding the home folder", box_.root(), not_cache(box_.root())},
      {"the volumes folder", box_.volumes_root(), not_cache(box_.volumes_root())},
      {"a whole volume", volume, not_cache(volume)},
      {"a top-level folder", "/tmp", not_cache("/tmp")},
      {"a photo four levels down", two_deep, not_cache(two_deep)},
      {"a photo archive deeper than the scan", archive, not_cache(archive)},
      {"a catalog in any case", with_catalog, not_cache(with_catalog)},
      {"a video", with_video, not_cache(with_video)},
      {"a folder on a camera card", on_card, not_cache(on_card)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cache_setting(c.setting);
    fs::remove(box_.log_file());
    fs::remove(box_.root() / "kit.log");
    expect_refused({"clear-acr-cache", "--yes"}, c.error);
  }
  // Checked once after the loop, so these hold for all the cases together.
  EXPECT_TRUE(fs::exists(two_deep / "a/b/c/d/IMG_0001.JPG"));
  EXPECT_TRUE(fs::exists(archive / "2023/Italy/Rome/Day1/Camera/IMG_0001.JPG"));
  EXPECT_TRUE(fs::exists(with_catalog / "x/Old.LRCAT"));
  EXPECT_TRUE(fs::exists(on_card));
  EXPECT_FALSE(fs::exists(trash()));
}

TEST_F(DoctorFixTest, ClearCacheMovesTheCanonicalFolderAndMakesItAgain) {
  // Reached through a link in its path; the scan looks four levels down.
  const fs::path real_parent = box_.root() / "Caches";
  fs::create_directories(real_parent);
  fs::create_symlink(real_parent, box_.root() / "caches-link");
  // canonical() needs a path that exists, so it is applied to the parent and the name is added
  // afterwards. It also resolves links above the sandbox root, which would otherwise make the
  // expected path differ.
  const fs::path folder = fs::canonical(real_parent) / "ACR";
  // 1000 bytes here and 500 four folders down make 1500, the "1.5 KB" of the message. Without the
  // nested file the size would be 1000 bytes, so the text also proves that subfolders are counted.
  box_.write_file(folder / "Cache0001.dat", std::string(1000, 'x'));
  box_.write_file(folder / "a/b/c/d/Cache0002.dat", std::string(500, 'y'));
  // The setting goes through the link, while the result, the Trash call and the remade folder are
  // all checked against the canonical path.
  cache_setting(box_.root() / "caches-link/ACR");

  auto r = box_.run({"--json", "doctor", "--fix", "clear-acr-cache", "--yes"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string message =
      "Moved the Camera Raw cache (1.5 KB) to the Trash. Lightroom rebuilds it as you edit.";
  EXPECT_EQ(r.out, ordered_json({{"ok", true},
                                 {"action", "clear-acr-cache"},
                                 {"message", message},
                                 {"trashed", {folder.string()}}})
                           .dump(2) +
                       "\n");
  const auto trash_calls = calls_of("osascript");
  ASSERT_EQ(trash_calls.size(), 1u);
  // The path is the last of five arguments, apart from the script text at index 3, so no character
  // in a folder's name can change what the script does.
  EXPECT_EQ(trash_calls[0].size(), 5u);
  EXPECT_EQ(trash_calls[0].back(), folder.string());
  EXPECT_EQ(trash_calls[0][3].find(folder.string()), std::string::npos);  // never in the script

  EXPECT_EQ(box_.read_file(trash() / "ACR/Cache0001.dat"), std::string(1000, 'x'));
  // The old folder now lies in the Trash, so the one found here was made anew, at the same path
  // and empty.
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(lrkit::log_messages(box_, "INFO"),
            std::vector<std::string>{"checkup fix clear-acr-cache: " + message});
}

TEST_F(DoctorFixTest, ClearCacheWhenTheFinderRefuses) {
  box_.write_file(acr_cache() / "Cache0001.dat", "data");
  // Makes the played Trash fail with this text on stderr and exit 1. The error below ends with the
  // same text, without its line break.
  box_.write_file(box_.fixtures_dir() / "trash.json",
                  R"({"failure": {"stderr": "execution error: Finder got an error. (-10000)\n",
                                  "exit": 1}})");
  auto r = box_.run({"--json", "doctor", "--fix", "clear-acr-cache", "--yes"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.doc()["error"],
            "macOS couldn't move  to the Trash. execution error: Finder got an error. (-10000)");
  // A failed move leaves the cache where it was, and the INFO line that reports a finished fix is
  // not written.
  EXPECT_TRUE(fs::exists(acr_cache() / "Cache0001.dat"));
  EXPECT_TRUE(lrkit::log_messages(box_, "INFO").empty());
}

TEST_F(DoctorFixTest, RemoveStaleLockRefusalsInOrder) {
  const fs::path catalog = box_.write_file(box_.home() / "LR/Cat.lrcat", "catalog");
  const fs::path lock = box_.home() / "LR/Cat.lrcat.lock";
  const std::string no_lock = "There is no lock file next to " + catalog.string() + ". Nothing to do.";
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string error;
  };
  // Each case takes away the reason for the refusal before it and keeps the rest of the state, so
  // the list follows the order of the checks and cannot be rearranged.
  const Case cases[] = {
      {"Lightroom open, even without a catalog",
       [&] {
         // Two reasons to refuse hold at once here. The error names the open program, which shows
         // that it is checked before the catalog.
         catalog_prefs(std::nullopt);
         running({"[L]ightroom Classic.app/Contents/MacOS"});
       },
       "Lightroom Classic is open, so the lock is in use (that's normal). Nothing was changed."},
      {"no catalog", [&] { running({}); }, kNoCatalog},
      {"no lock file", [&] { catalog_prefs(catalog.string()); }, no_lock},
      {"a folder where the lock would be", [&] { fs::create_directories(lock); }, no_lock},
      {"a link where the lock would be",
       [&] {
         // Removes the folder made by the case before; fs::remove can do that only because the
         // folder is empty.
         fs::remove(lock);
         // The link points at the catalog itself, so a fix that followed it would put the user's
         // catalog in the Trash. The checks after the loop make sure that both are still there.
         fs::create_symlink(catalog, lock);
       },
       no_lock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    fs::remove(box_.log_file());
    fs::remove(box_.root() / "kit.log");
    expect_refused({"remove-stale-lock", "--yes"}, c.error);
  }
  EXPECT_TRUE(fs::is_symlink(lock));
  EXPECT_TRUE(fs::exists(catalog));
}

TEST_F(DoctorFixTest, RemoveStaleLockMovesOnlyTheLock) {
  // The double quotes in the name would end a string early if the path were pasted into the
  // script.
  const fs::path catalog = box_.write_file(box_.home() / "LR/My \"Best\" Cat.lrcat", "catalog");
  const fs::path lock = box_.write_file(box_.home() / "LR/My \"Best\" Cat.lrcat.lock", "");
  catalog_prefs(catalog.string());

  auto r = box_.run({"doctor", "--fix", "remove-stale-lock", "--yes"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string message =
      "Moved My \"Best\" Cat.lrcat.lock to the Trash. Open Lightroom normally now.";
  // Plain output is the message alone, with the file name only; the JSON form further down gives
  // the full path.
  EXPECT_EQ(r.out, message + "\n");
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(fs::exists(trash() / lock.filename()));
  EXPECT_TRUE(fs::exists(catalog));
  const auto trash_calls = calls_of("osascript");
  ASSERT_EQ(trash_calls.size(), 1u);
  EXPECT_EQ(trash_calls[0].back(), lock.string());
  // Has to come before the second run, which logs another line.
  EXPECT_EQ(lrkit::log_messages(box_, "INFO"),
            std::vector<std::string>{"checkup fix remove-stale-lock: " + message});

  // A second lock: the JSON result names its full path, and the Trash keeps both.
  box_.write_file(lock, "");
  auto again = box_.run({"--json", "doctor", "--fix", "remove-stale-lock", "--yes"});
  ASSERT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(json(again.doc()["trashed"]), json::array({lock.string()}));
  // The number goes before the last extension: "Cat.lrcat.lock" becomes "Cat.lrcat 2.lock". The
  // first lock keeps its name, so neither replaces the other.
  EXPECT_TRUE(fs::exists(trash() / "My \"Best\" Cat.lrcat 2.lock"));
}

}  // namespace
