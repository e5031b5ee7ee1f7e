/*
 * Drives the Lightroom helpers with literal text, a scripted system and a temporary folder, and
 * compares what they return. The recent-catalog list is split on its own first, then as one value
 * inside a whole property list. The export and pgrep tests reach the system through a RunContext
 * that holds a ScriptedSystem: it hands back a chosen exit code and records the calls, so both the
 * command line and the conclusion drawn from it are checked. The last tests describe catalogs by
 * path and print one as JSON. The tests share only the home path and small builders; each makes
 * its own system or sandbox.
 */
#include "foundation/lightroom.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/run_context.hpp"
#include "foundation/system_services.hpp"
#include "sandbox.hpp"
#include "scripted_system.hpp"

namespace sorvane {
namespace {

// A fixed home passed to the parsers, so "~/C.lrcat" becomes "/Users/me/C.lrcat" on whatever
// machine runs the tests.
const fs::path kHome = "/Users/me";

// Adds the header and the outer element, so a case holds only the top-level value. The body goes
// in unescaped: a case must itself write entities such as &#x2003;.
std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         body + "\n</plist>\n";
}

// Paths are compared as text because path equality goes by component: "/Users/me//x.lrcat" and
// "/Users/me/x.lrcat" are equal as paths, and a doubled separator would go unnoticed.
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.native());
  return out;
}

TEST(RecentCatalogs, SplitsFiltersAndExpands) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  // In the raw strings a backslash is part of the input: \n there is two characters that the
  // parser must turn into one line feed. The lone-backslash row is an ordinary literal, so its
  // input ends in a single backslash with the item still open. "~me/Other.lrcat" is dropped
  // because only "~/" stands for home, which leaves it a relative path.
  const std::vector<Case> cases = {
      {"two catalogs among other items and words",
       R"(recent = { "/a/One.lrcat", "/a/One Previews.lrdata", words "/b/Two.lrcat" })",
       {"/a/One.lrcat", "/b/Two.lrcat"}},
      {"duplicate kept once, upper-case suffix kept as written",
       R"("/a/X.lrcat" "/a/X.lrcat" "/a/Y.LRCAT")",
       {"/a/X.lrcat", "/a/Y.LRCAT"}},
      {"relative dropped, home expanded",
       R"("Pictures/Rel.lrcat" "~/Pictures/Cat.lrcat" "~me/Other.lrcat")",
       {"/Users/me/Pictures/Cat.lrcat"}},
      {"same catalog with ~/ and in full is kept twice",
       R"("~/C.lrcat" "/Users/me/C.lrcat")",
       {"/Users/me/C.lrcat", "/Users/me/C.lrcat"}},
      {"escaped quote and newline belong to the item",
       R"("/a/say \"hi\".lrcat" "/a/two\nlines.lrcat" "/a/back\\slash.lrcat")",
       {"/a/say \"hi\".lrcat", "/a/two\nlines.lrcat", "/a/back\\slash.lrcat"}},
      {"text ending inside an item keeps the closed ones",
       R"("/a/Done.lrcat" "/a/Open.lrcat)",
       {"/a/Done.lrcat"}},
      {"lone backslash at the end", "\"/a/Done.lrcat\" \"/a/Open.lrcat\\", {"/a/Done.lrcat"}},
      {"empty item and empty text", R"("")", {}},
      {"no quotes at all", "nothing here", {}},
      {"doubled separator after ~ stays under home", R"("~//x.lrcat")", {"/Users/me//x.lrcat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(parse_recent_catalogs(c.text, kHome)), c.want);
  }
}

TEST(LightroomPrefs, ReadsTheThreeKeys) {
  // The watched folder has plain spaces in front and a space plus U+2003 behind. Both ends must be
  // trimmed before the home is expanded, since "~/" counts only at the start of the value.
  const std::string xml = plist(R"(<dict>
  <key>AgAutoImport_WatchedFolder_Path</key><string>  ~/Pictures/Auto Import &#x2003;</string>
  <key>libraryToLoad20</key><string>/Users/me/Pictures/Lightroom/Lightroom Catalog.lrcat</string>
  <key>recentLibraries20</key><string>{ "~/A.lrcat", "/b/B.lrcat" }</string>
  <key>other</key><integer>3</integer>
</dict>)");
  LightroomPrefs prefs = parse_lightroom_prefs(xml, kHome);
  EXPECT_TRUE(prefs.found);
  EXPECT_EQ(prefs.watched_folder, fs::path("/Users/me/Pictures/Auto Import"));
  EXPECT_EQ(prefs.catalog_to_load,
            fs::path("/Users/me/Pictures/Lightroom/Lightroom Catalog.lrcat"));
  // This value is a string whose text is itself a quoted list, so it passes through the same
  // splitting and home expansion as the cases above.
  EXPECT_EQ(texts(prefs.recent_catalogs),
            (std::vector<std::string>{"/Users/me/A.lrcat", "/b/B.lrcat"}));
}

TEST(LightroomPrefs, OddValuesAndDocuments) {
  struct Case {
    const char* name;
    std::string xml;
    // Tells whether the top level is a dictionary, not whether a wanted key is in it: "<dict/>" is
    // found, while an array or plain text is not.
    bool found;
    std::optional<std::string> watched;
  };
  const std::vector<Case> cases = {
      {"value of spaces only is absent",
       plist("<dict><key>AgAutoImport_WatchedFolder_Path</key><string> \t </string></dict>"), true,
       std::nullopt},
      {"value of another type is absent, the rest still read",
       plist("<dict><key>AgAutoImport_WatchedFolder_Path</key><array><string>/x</string></array>"
             "<key>libraryToLoad20</key><string>/c.lrcat</string></dict>"),
       true, std::nullopt},
      {"a lone ~ is kept unchanged",
       plist("<dict><key>AgAutoImport_WatchedFolder_Path</key><string>~</string></dict>"), true,
       "~"},
      {"empty dictionary is found", plist("<dict/>"), true, std::nullopt},
      {"top level is not a dictionary", plist("<array><string>/x</string></array>"), false,
       std::nullopt},
      {"not a property list", "defaults: domain does not exist", false, std::nullopt},
      {"empty output", "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LightroomPrefs prefs = parse_lightroom_prefs(c.xml, kHome);
    EXPECT_EQ(prefs.found, c.found);
    // Compared as optional text, so an absent folder stays distinct from one that is present but
    // empty.
    EXPECT_EQ(prefs.watched_folder ? std::optional<std::string>(prefs.watched_folder->native())
                                   : std::nullopt,
              c.watched);
  }
  // Row 1 holds an array under the first key; the key after it must still be read. The index
  // depends on the order of the rows, so a row put in front of it needs a change here.
  EXPECT_EQ(parse_lightroom_prefs(cases[1].xml, kHome).catalog_to_load, fs::path("/c.lrcat"));
}

using testkit::ScriptedSystem;

// The caller keeps its own shared pointer to the system, because it reads the recorded calls after
// the context is gone.
RunContext context_with(std::shared_ptr<ScriptedSystem> system) {
  RunContext ctx;
  ctx.home = kHome;
  ctx.lr_domain = "com.adobe.LightroomClassicCC7";
  ctx.lr_app = "Adobe Lightroom Classic";
  ctx.system = std::move(system);
  return ctx;
}

// Each row that starts the program prints the same valid plist, so only the exit status can change
// the result. With exit 1 the text would parse, yet it must not be used.
TEST(LightroomPrefs, ExportExitStatusDecides) {
  const std::string xml =
      plist("<dict><key>AgAutoImport_WatchedFolder_Path</key><string>/w</string></dict>");
  struct Case {
    const char* name;
    std::optional<int> code;  // none: defaults cannot start
    bool found;
  };
  for (const Case& c : {Case{"exit 0", 0, true}, Case{"exit 1 with a valid plist", 1, false},
                        Case{"killed", -1, false}, Case{"cannot start", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    auto system = std::make_shared<ScriptedSystem>();
    if (c.code) {
      system->answer("*", CommandOutput{xml, "", *c.code});
    } else {
      system->missing_programs = true;
    }
    LightroomPrefs prefs = read_lightroom_prefs(context_with(system));
    EXPECT_EQ(prefs.found, c.found);
    EXPECT_EQ(prefs.watched_folder.has_value(), c.found);
    // Stops the test before calls[0] could index an empty vector. A program that cannot start must
    // be recorded as a call too, and must not be tried twice.
    ASSERT_EQ(system->calls.size(), 1u);
    EXPECT_EQ(system->calls[0].program, "defaults");
    EXPECT_EQ(system->calls[0].args,
              (std::vector<std::string>{"export", "com.adobe.LightroomClassicCC7", "-"}));
  }
}

// With -f, pgrep matches whole command lines. The pattern "[L]ightroom" matches the text
// "Lightroom" but not its own spelling, so a command line that merely carries the pattern is no
// match. Every leading "Adobe " goes: "Adobe Adobe Photoshop" leaves "[P]hotoshop". For "-v" the
// pattern starts with a dash, so "--" must come before it to end the options.
TEST(LightroomRunning, PgrepPatternAndAnswer) {
  struct Case {
    const char* name;
    std::string lr_app;
    std::optional<int> code;
    std::vector<std::string> args;
    bool running;
  };
  const std::vector<Case> cases = {
      {"default name, found",
       "Adobe Lightroom Classic",
       0,
       {"-f", "[L]ightroom Classic.app/Contents/MacOS"},
       true},
      {"not found",
       "Adobe Lightroom Classic",
       1,
       {"-f", "[L]ightroom Classic.app/Contents/MacOS"},
       false},
      {"pgrep missing",
       "Adobe Lightroom Classic",
       std::nullopt,
       {"-f", "[L]ightroom Classic.app/Contents/MacOS"},
       false},
      {"Adobe twice", "Adobe Adobe Photoshop", 0, {"-f", "[P]hotoshop.app/Contents/MacOS"}, true},
      {"a name that would read as an option",
       "-v",
       0,
       {"-f", "--", "-[v].app/Contents/MacOS"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = std::make_shared<ScriptedSystem>();
    if (c.code) {
      system->answer("*", CommandOutput{"", "", *c.code});
    } else {
      // Without pgrep the answer is "not running" rather than an error.
      system->missing_programs = true;
    }
    RunContext ctx = context_with(system);
    ctx.lr_app = c.lr_app;
    EXPECT_EQ(is_lightroom_running(ctx), c.running);
    ASSERT_EQ(system->calls.size(), 1u);
    EXPECT_EQ(system->calls[0].program, "pgrep");
    EXPECT_EQ(system->calls[0].args, c.args);
  }
}

TEST(BracketFirstAlnum, Cases) {
  struct Case {
    std::string in, want;
  };
  // Only ASCII letters and digits count: in "\xC3\xA9t\xC3\xA9" the two bytes of the first letter
  // are passed over and the t is bracketed. Text with nothing to bracket comes back unchanged.
  for (const Case& c :
       {Case{"Lightroom Classic.app/Contents/MacOS", "[L]ightroom Classic.app/Contents/MacOS"},
        Case{"---", "---"}, Case{" 2go", " [2]go"}, Case{"", ""},
        Case{"\xC3\xA9t\xC3\xA9", "\xC3\xA9[t]\xC3\xA9"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(bracket_first_alnum(c.in), c.want);
  }
}

TEST(DescribeCatalog, NameAndExistence) {
  testkit::Sandbox box;
  fs::path real = box.write_file("cats/Real.lrcat", "x");
  fs::create_symlink(real, box.root() / "cats/Link.lrcat");
  // This path is on disk but is a folder, so it must be reported as not existing; the link above
  // is followed to its regular file and does exist.
  fs::create_directories(box.root() / "cats/Folder.lrcat");
  struct Case {
    const char* name;
    fs::path path;
    std::string want_name;
    bool exists;
  };
  // The name is the last component without its final extension. A trailing "/." is looked past,
  // ".lrcat" is all name because its dot leads, and "/a/.." has no name. The lone byte E9 is not
  // valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  const std::vector<Case> cases = {
      {"usual catalog", "/Users/me/Pictures/Lightroom/Lightroom Catalog.lrcat", "Lightroom Catalog",
       false},
      {"root", "/", "", false},
      {"leading dot only", "/a/.lrcat", ".lrcat", false},
      {"trailing separator and dot", "/a/Cat.lrcat/.", "Cat", false},
      {"parent component", "/a/..", "", false},
      {"two extensions", "/a/Cat.v2.lrcat", "Cat.v2", false},
      {"not UTF-8", "/a/Caf\xE9.lrcat", "Caf\xEF\xBF\xBD", false},
      {"regular file", real, "Real", true},
      {"link to a regular file", box.root() / "cats/Link.lrcat", "Link", true},
      {"folder", box.root() / "cats/Folder.lrcat", "Folder", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogRef ref = describe_catalog(c.path);
    EXPECT_EQ(ref.name, c.want_name);
    // The path must come back as given: "/a/Cat.lrcat/." and "/a/Cat.lrcat" differ as paths, so
    // tidying it for the name must not leak into this field.
    EXPECT_EQ(ref.path, c.path);
    EXPECT_EQ(ref.exists, c.exists);
  }
}

// The JSON library's dump() throws on invalid UTF-8 by default, so the bad byte must be replaced
// in the path as well as in the name. The expected text also pins the key order, which is not
// alphabetical.
TEST(CatalogRefJson, KeyOrderAndInvalidUtf8) {
  CatalogRef ref = describe_catalog("/a/Caf\xE9.lrcat");
  EXPECT_EQ(
      catalog_ref_json(ref).dump(),
      "{\"name\":\"Caf\xEF\xBF\xBD\",\"path\":\"/a/Caf\xEF\xBF\xBD.lrcat\",\"exists\":false}");
}

}  // namespace
}  // namespace sorvane
