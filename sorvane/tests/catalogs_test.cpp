/*
 * These tests cover listing Lightroom's catalogs from its preferences and switching to one of them
 * by name or path. Most write catalog files and a preferences fixture into a sandbox, run the
 * program, then check the document, the recorded `open` calls and the log. Switching has two
 * stages: without --yes the program only names the catalog it would open and asks for
 * confirmation, and with --yes it calls `open`. The last test calls the command function directly
 * to compare raw path bytes.
 */
#include <gtest/gtest.h>

#include "commands.hpp"
#include "foundation/system_services.hpp"
#include "lightroom_kit.hpp"
#include "sandbox.hpp"
#include "scripted_system.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The exact text shown before a switch, shared by the JSON and plain checks.
const std::string kWarning =
    "Lightroom Classic keeps one catalog open at a time. If it is running, it will ask to "
    "relaunch with the other catalog: click Relaunch. Let any import in progress finish first.";

// Builds one expected catalog entry. Objects of ordered_json compare in key order, so name, path
// and exists must stay in this sequence.
ordered_json ref(const std::string& name, const fs::path& path, bool exists) {
  return {{"name", name}, {"path", path.string()}, {"exists", exists}};
}

TEST(Catalogs, CurrentRecentAndMissing) {
  testkit::Sandbox box;
  const fs::path h = box.home();
  box.write_file(h / "Pictures/Main.lrcat", "c");
  box.write_file(h / "Pictures/Travel.lrcat", "c");
  box.write_file(h / "Loaded.lrcat", "c");
  // `to_load` is the catalog the preferences say to open next, and `recent` their list of earlier
  // ones. Entries whose file exists go to `want_recent`, the others to `want_missing`. In the
  // first case Loaded is put ahead of Main and Travel, and Old, which has no file, moves to
  // missing.
  struct Case {
    const char* name;
    std::string to_load;
    std::vector<std::string> recent;
    ordered_json want_recent, want_missing;
  };
  // A lone JSON value in braces is copied rather than put in an array by some compilers,
  // so one-element lists are spelled out.
  const std::vector<Case> cases = {
      {"catalog to load heads the list when not recent",
       "~/Loaded.lrcat",
       {"~/Pictures/Main.lrcat", "/gone/Old.lrcat", "~/Pictures/Travel.lrcat"},
       {ref("Loaded", h / "Loaded.lrcat", true), ref("Main", h / "Pictures/Main.lrcat", true),
        ref("Travel", h / "Pictures/Travel.lrcat", true)},
       {"/gone/Old.lrcat"}},
      {"missing catalog to load heads missing",
       "/gone/Current.lrcat",
       {"~/Pictures/Main.lrcat"},
       ordered_json::array({ref("Main", h / "Pictures/Main.lrcat", true)}),
       {"/gone/Current.lrcat"}},
      {"same catalog spelled with doubled and trailing slashes is not added twice",
       (h / "Pictures//Main.lrcat/").string(),
       {"~/Pictures/Main.lrcat"},
       ordered_json::array({ref("Main", h / "Pictures/Main.lrcat", true)}),
       ordered_json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the preferences in the same sandbox, so the three catalog files are
    // written only once.
    lrkit::set_defaults(box, lrkit::prefs_plist(std::nullopt, c.to_load, c.recent));
    testkit::RunResult r = box.run({"--json", "catalogs"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ordered_json doc = r.doc();
    EXPECT_EQ(doc["lightroom_running"], false);
    EXPECT_EQ(doc["recent"], c.want_recent);
    EXPECT_EQ(doc["missing"], c.want_missing);
  }

  lrkit::set_defaults(box, lrkit::prefs_plist(std::nullopt, "~/Loaded.lrcat",
                                              {"~/Pictures/Main.lrcat", "/gone/Old.lrcat"}));
  testkit::RunResult r = box.run({"catalogs"});
  // The plain form lists only catalogs that exist: Old is in the preferences but doesn't appear.
  EXPECT_EQ(r.out, "Current: Loaded\n  - Loaded  " + (h / "Loaded.lrcat").string() +
                       "\n  - Main  " + (h / "Pictures/Main.lrcat").string() + "\n");
  EXPECT_EQ(box.run({"--json", "catalogs"}).doc()["current"],
            ref("Loaded", h / "Loaded.lrcat", true));
}

// With no preferences at all the command still succeeds: current is null in JSON and "unknown" in
// text, and both lists are present but empty.
TEST(Catalogs, NoPreferences) {
  testkit::Sandbox box;
  testkit::RunResult r = box.run({"--json", "catalogs"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"lightroom_running\": false,\n  \"current\": null,\n  \"recent\": [],\n"
            "  \"missing\": []\n}\n");
  EXPECT_EQ(box.run({"catalogs"}).out, "Current: unknown\n");
}

class SwitchCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path h = box.home();
    box.write_file(h / "Pictures/Main.lrcat", "c");
    box.write_file(h / "Work/Client.lrcat", "c");
    box.write_file(h / "Other/client.lrcat", "c");
    box.write_file(h / "Caps/Loud.LRCAT", "c");
    box.write_file(h / "Previews.lrdata", "c");
    lrkit::set_defaults(box, lrkit::prefs_plist(std::nullopt, "~/Pictures/Main.lrcat",
                                                {"~/Pictures/Main.lrcat", "~/Work/Client.lrcat",
                                                 "~/Other/client.lrcat", "/gone/Moved.lrcat"}));
    box.set_fixture("open", nlohmann::json::array({{{"args", {"-a", "**"}}, {"exit", 0}}}));
  }
  std::string home(const std::string& rest) const { return (box.home() / rest).string(); }
  testkit::Sandbox box;
};

TEST_F(SwitchCatalog, ChoosingTheCatalog) {
  struct Case {
    const char* name;
    std::string catalog;
    std::string want_error;  // empty: confirmation asked for `want_path`
    std::string want_path;
  };
  const std::vector<Case> cases = {
      {"by name, any case", "MAIN", "", home("Pictures/Main.lrcat")},
      {"by path", home("Work/Client.lrcat"), "", home("Work/Client.lrcat")},
      {"names differing only in case", "Client",
       "More than one recent catalog is named \"Client\"; give the full path.", ""},
      {"unknown name", "Nope",
       "No recent Lightroom catalog is named \"Nope\". Run `catalogs` to see the list.", ""},
      {"a moved catalog is not found by name", "Moved",
       "No recent Lightroom catalog is named \"Moved\". Run `catalogs` to see the list.", ""},
      {"a relative path is a name", "Main.lrcat",
       "No recent Lightroom catalog is named \"Main.lrcat\". Run `catalogs` to see the list.", ""},
      {"a path that does not exist", "/gone/Moved.lrcat",
       "That catalog file doesn't exist: /gone/Moved.lrcat", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::RunResult r = box.run({"--json", "switch-catalog", c.catalog});
    if (!c.want_error.empty()) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.doc()["error"], c.want_error);
      continue;
    }
    // Exit code 3 means that confirmation is needed, which a caller can tell apart from a failure,
    // code 1.
    EXPECT_EQ(r.exit_code, 3);
    // Plain nlohmann::json sorts its keys, so dumping this object gives the alphabetical order the
    // program prints.
    EXPECT_EQ(r.out, nlohmann::json({{"catalog", c.want_path},
                                     {"needs_confirmation", true},
                                     {"ok", false},
                                     {"warning", kWarning}})
                             .dump(2) +
                         "\n");
  }
  // Checked after all the cases: without --yes, neither a valid choice nor a refused one opens
  // anything or logs an INFO line.
  EXPECT_TRUE(box.calls("open").empty());
  EXPECT_TRUE(lrkit::log_messages(box, "INFO").empty());

  testkit::RunResult r = box.run({"switch-catalog", "main"});
  EXPECT_EQ(r.exit_code, 3);
  // Guards the wording: a change in length of the text above has to be made here too.
  EXPECT_EQ(kWarning.size(), 174u);
  EXPECT_EQ(r.out, kWarning + "\nRun again with --yes to switch to " + home("Pictures/Main.lrcat") +
                       ".\n");
}

TEST_F(SwitchCatalog, WithYes) {
  struct Case {
    const char* name;
    std::string catalog;
    bool running;
    std::string want_message;  // or the error
    bool ok;
  };
  const std::vector<Case> cases = {
      {"Lightroom closed", "Main", false, "Lightroom Classic is opening \"Main\".", true},
      {"Lightroom running", home("Work/Client.lrcat"), true,
       "Lightroom is switching to \"Client\". If it asks to relaunch, click Relaunch.", true},
      {"extension in capitals", home("Caps/Loud.LRCAT"), false,
       "Lightroom Classic is opening \"Loud\".", true},
      {"not a catalog", home("Previews.lrdata"), false,
       "Not a Lightroom catalog (.lrcat): " + home("Previews.lrdata"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lrkit::set_lightroom_running(box, c.running);
    // Recorded calls pile up over the cases, so each case compares with the count taken just
    // before its run: one more on success, the same on refusal.
    const size_t opens = box.calls("open").size();
    testkit::RunResult r = box.run({"--json", "switch-catalog", c.catalog, "--yes"});
    if (!c.ok) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.doc()["error"], c.want_message);
      EXPECT_EQ(box.calls("open").size(), opens);
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ordered_json doc = r.doc();
    EXPECT_EQ(doc["lightroom_was_running"], c.running);
    EXPECT_EQ(doc["message"], c.want_message);
    // The path is taken from the document and then expected in both the `open` arguments and the
    // log line, so all three must agree.
    const std::string path = doc["catalog"]["path"];
    EXPECT_EQ(doc["catalog"]["exists"], true);
    ASSERT_EQ(box.calls("open").size(), opens + 1);
    EXPECT_EQ(box.calls("open").back().args,
              (std::vector<std::string>{"-a", "Adobe Lightroom Classic", path}));
    EXPECT_EQ(lrkit::log_messages(box, "INFO").back(), "switch catalog -> " + path);
  }
  // The last case left Lightroom set as not running, which is why the wording is "opening" and not
  // "switching".
  EXPECT_EQ(box.run({"switch-catalog", "main", "--yes"}).out,
            "Lightroom Classic is opening \"Main\".\n");
}

TEST_F(SwitchCatalog, OpenFails) {
  box.set_fixture(
      "open", nlohmann::json::array({{{"args", {"-a", "**"}},
                                      {"stderr", "  LSOpenURLsWithRole() failed with error -600\n"},
                                      {"exit", 1}}}));
  testkit::RunResult r = box.run({"--json", "switch-catalog", "Main", "--yes"});
  EXPECT_EQ(r.exit_code, 1);
  const std::string want = "Couldn't ask Lightroom Classic to open " + home("Pictures/Main.lrcat") +
                           ": LSOpenURLsWithRole() failed with error -600";
  EXPECT_EQ(r.doc()["error"], want);
  // The failure is logged twice with the same text, and the spaces and newline around the stderr
  // of `open` are trimmed in it.
  EXPECT_EQ(lrkit::log_messages(box, "ERROR"), (std::vector<std::string>{want, want}));
}

TEST(Catalogs, PathsThatAreNotUtf8) {
  testkit::Sandbox box;
  const fs::path odd = box.root() / "h\xE9me";
  // The home folder's name holds the single byte E9, which isn't valid UTF-8, so the `~` in the
  // preference expands to a path that JSON can't carry as it is.
  box.env()["HOME"] = odd.string();
  box.set_fixture("open", nlohmann::json::array({{{"args", {"-a", "**"}}, {"exit", 0}}}));
  lrkit::set_defaults(box, lrkit::prefs_plist(std::nullopt, std::nullopt, {"~/Caf\xC3\xA9.lrcat"}));
  // The preference is UTF-8; only the home folder's bytes are not.
  box.write_file(odd / "Caf\xC3\xA9.lrcat", "c");
  // EF BF BD is U+FFFD in UTF-8. It replaces only the bad byte, and the accented letter in the
  // catalog's own name stays as it was.
  const std::string shown = box.root().string() + "/h\xEF\xBF\xBDme/Caf\xC3\xA9.lrcat";
  testkit::RunResult r = box.run({"--json", "catalogs"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.doc()["recent"], ordered_json::array({ref("Caf\xC3\xA9", shown, true)}));
  r = box.run({"--json", "switch-catalog", "CAF\xC3\x89"});
  EXPECT_EQ(r.exit_code, 1);  // only ASCII letters match without case
  // Only the ASCII letter C differs in case here, and the bytes of the accented letter are the
  // same, so the name matches.
  r = box.run({"--json", "switch-catalog", "caf\xC3\xA9", "--yes"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.doc()["catalog"]["path"], shown);
  EXPECT_EQ(r.doc()["message"], "Lightroom Classic is opening \"Caf\xC3\xA9\".");
  // One call in total: the name that didn't match never got as far as `open`.
  EXPECT_EQ(box.calls("open").size(), 1u);
}

// In-process, to see the bytes handed to `open`: the stand-ins only log text.
TEST(Catalogs, OpenGetsTheCatalogsOwnBytes) {
  testkit::Sandbox box;
  const fs::path catalog = box.write_file(box.root() / "Caf\xE9.lrcat", "c");
  auto mac = std::make_shared<testkit::ScriptedSystem>();
  mac->answer("defaults *", lrkit::prefs_plist(std::nullopt, std::nullopt));
  mac->answer("open *", "");
  mac->free_answers = {0};
  // No start-up code runs in-process, so the test fills in the context by hand.
  sorvane::RunContext ctx;
  ctx.home = box.home();
  ctx.log_file = box.log_file();
  ctx.lr_app = "Adobe Lightroom Classic";
  ctx.system = mac;
  EXPECT_EQ(sorvane::run_switch_catalog(ctx, {catalog.string(), true}, true), 0);
  // The document may show a replacement character, but `open` needs the real bytes to find the
  // file, so the byte E9 must arrive unchanged.
  EXPECT_EQ(mac->last_args("open"),
            (std::vector<std::string>{"-a", "Adobe Lightroom Classic", catalog.string()}));
}

}  // namespace
