// The test kit itself: the stand-in engine's rules, log and plugins, and the sandbox.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "foundation/error.hpp"
#include "sandbox.hpp"

namespace {

using nlohmann::json;
using testkit::Sandbox;
namespace fs = std::filesystem;

// Rules are tried in the order of the fixture array and the first match answers. `read
// com.apple.finder AppleShowAllFiles` fits the first three rules yet gets "1\n", so moving a
// broader rule up would change the answer. In a pattern "*" takes exactly one argument and "**"
// takes whatever is left, including nothing. Without "**" the lengths must agree, which is why
// `write x y` misses the `write x` rule.
TEST(StandinRules, FirstMatchingRuleAnswers) {
  Sandbox box;
  box.set_fixture("defaults", json::parse(R"([
    {"args": ["read", "com.apple.finder", "AppleShowAllFiles"], "stdout": "1\n"},
    {"args": ["read", "*", "AppleShowAllFiles"], "stdout": "any domain\n"},
    {"args": ["read", "com.apple.finder", "**"], "stdout": "rest\n"},
    {"args": ["export", "**"], "stdout_file": "prefs.plist"},
    {"args": ["write", "x"], "stderr": "denied\n", "exit": 4},
    {"args": ["die"], "stdout": "last words", "signal": 15}
  ])"));
  // 0xff cannot occur in UTF-8, so the case that exports this file passes only if its bytes reach
  // stdout without being decoded on the way.
  box.write_file(box.fixtures_dir() / "prefs.plist", "bplist00\xff\x01");
  // With no "args" key the rule matches whatever the program is given, here `-n hw.memsize`.
  box.set_fixture("sysctl", json::parse(R"([{"stdout": "hw.memsize: 17179869184\n"}])"));

  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    // -1 stands for a child ended by a signal. An ordinary exit gives its own status, and 1 is
    // also what a call with no matching rule returns.
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"exact", "defaults", {"read", "com.apple.finder", "AppleShowAllFiles"}, 0, "1\n", ""},
      {"star matches one", "defaults", {"read", "other", "AppleShowAllFiles"}, 0,
       "any domain\n", ""},
      {"double star matches a rest", "defaults", {"read", "com.apple.finder", "a", "b"}, 0,
       "rest\n", ""},
      {"double star matches nothing", "defaults", {"read", "com.apple.finder"}, 0, "rest\n", ""},
      {"star needs an argument", "defaults", {"read", "other"}, 1, "",
       "defaults stand-in: no fixture for: read other\n"},
      {"exact length", "defaults", {"write", "x", "y"}, 1, "",
       "defaults stand-in: no fixture for: write x y\n"},
      {"file bytes unchanged", "defaults", {"export", "d", "-"}, 0, "bplist00\xff\x01", ""},
      {"exit status and stderr", "defaults", {"write", "x"}, 4, "", "denied\n"},
      {"signal", "defaults", {"die"}, -1, "last words", ""},
      {"rule without args", "sysctl", {"-n", "hw.memsize"}, 0, "hw.memsize: 17179869184\n", ""},
      {"no fixture file", "pmset", {"-g", "batt"}, 1, "",
       "pmset stand-in: no fixture for: -g batt\n"},
      {"unmatched arguments quoted", "defaults", {"it's", "a b"}, 1, "",
       "defaults stand-in: no fixture for: 'it'\"'\"'s' 'a b'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::RunResult r = box.run_program(c.program, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A fixture that cannot be used ends in status 70, apart from the 1 of an unmatched call, so a
// broken kit is not mistaken for a missing rule. It covers both a rule file that is not JSON and a
// valid rule naming an absent output file.
TEST(StandinRules, BrokenFixtureFailsLoudly) {
  Sandbox box;
  // Written as plain text because set_fixture takes parsed JSON and could not hold this. The rules
  // for a program live in the fixtures folder under its name plus ".json".
  box.write_file(box.fixtures_dir() / "diskutil.json", "{not json");
  box.set_fixture("open", json::parse(R"([{"stdout_file": "missing.txt"}])"));
  for (const char* program : {"diskutil", "open"}) {
    SCOPED_TRACE(program);
    testkit::RunResult r = box.run_program(program, {"x"});
    EXPECT_EQ(r.exit_code, 70);
    EXPECT_NE(r.err.find(std::string(program) + " stand-in: cannot read"), std::string::npos)
        << r.err;
  }
}

TEST(StandinLog, EveryCallInOrder) {
  Sandbox box;
  box.set_fixture("pgrep", json::parse(R"([{"exit": 1}])"));
  box.run_program("pgrep", {"-f", "Adobe Lightroom Classic"});
  // The log holds text, so the stray 0xff byte comes back from calls() as U+FFFD, the bytes EF BF
  // BD.
  box.run_program("diskutil", {"eject", "/Volumes/EOS \xff"});  // no fixture: still logged
  box.run_program("pgrep", {});

  auto all = box.calls();
  // Fatal on a mismatch, because the lines below index three entries.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].program, "pgrep");
  EXPECT_EQ(all[0].args, (std::vector<std::string>{"-f", "Adobe Lightroom Classic"}));
  EXPECT_EQ(all[1].program, "diskutil");
  EXPECT_EQ(all[1].args, (std::vector<std::string>{"eject", "/Volumes/EOS \xEF\xBF\xBD"}));
  EXPECT_EQ(all[2].args, std::vector<std::string>{});
  // Given a name, calls() keeps that program's entries only: two of the three here, and an empty
  // list for a program that never ran.
  EXPECT_EQ(box.calls("pgrep").size(), 2u);
  EXPECT_TRUE(box.calls("open").empty());
}

// The loader is exercised on a copy of the engine, whose plugins folder sits beside it.
TEST(StandinPlugins, AskedInOrderBeforeRules) {
  Sandbox box;
  const fs::path kit = box.root() / "kit";
  fs::create_directories(kit / "bin");
  fs::create_directories(kit / "plugins");
  fs::copy_file(fs::path(TESTKIT_DIR) / "standin.py", kit / "standin.py");
  // A relative link target is resolved from the link's own folder, so this reaches kit/standin.py.
  // The link's name, `open`, decides which plugins, rules and log entries apply.
  fs::create_symlink("../standin.py", kit / "bin/open");
  box.write_file(kit / "plugins/open_a.py", R"(
def handle(args, fixtures_dir):
    if args == ["first"]:
        return {"stdout": "a:" + fixtures_dir, "stderr": "", "exit": 0}
    if args == ["crash"]:
        raise RuntimeError("plugin bug")
    return None
)");
  // This plugin also answers "first", so that case would print "b" if the plugins were asked in
  // another order.
  box.write_file(kit / "plugins/open_b.py", R"(
def handle(args, fixtures_dir):
    if args and args[0] in ("first", "second"):
        return {"stdout": "b", "stderr": "from b", "exit": 3}
    return None
)");
  // Belongs to pmset and must not be asked about `open`. If it were, the "third" case, which every
  // `open` plugin declines, would not reach the rule.
  box.write_file(kit / "plugins/pmset_x.py", "def handle(args, fixtures_dir):\n    raise SystemExit(9)\n");
  // Matches any arguments, "first" and "second" included, so those cases also show that a plugin's
  // answer comes before the rules.
  box.set_fixture("open", json::parse(R"([{"stdout": "rule"}])"));
  const std::string open = (kit / "bin/open").string();

  struct Case {
    const char* name;
    std::string arg;
    int exit_code;
    std::string out;
  } cases[] = {
      {"first plugin wins", "first", 0, "a:" + box.fixtures_dir().string()},
      {"second plugin when first declines", "second", 3, "b"},
      {"rules when every plugin declines", "third", 0, "rule"},
      {"a raising plugin is a kit fault", "crash", 70, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::RunResult r = box.run_program(open, {c.arg});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // Loading the plugins must leave no bytecode folder beside their sources.
  EXPECT_FALSE(fs::exists(kit / "plugins/__pycache__"));
  // One entry for each case, so the call whose plugin raised was logged too.
  EXPECT_EQ(box.calls("open").size(), 4u);
}

TEST(Sandbox, EnvironmentStaysInsideTheRoot) {
  Sandbox box;
  testkit::RunResult r = box.run_program("/usr/bin/env", {});
  ASSERT_EQ(r.exit_code, 0);
  std::map<std::string, std::string> env;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first '=', so a value that contains one stays whole.
    size_t eq = line.find('=');
    env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // The trailing slash matters to the prefix checks below: without it, a sibling such as /tmp/box2
  // would pass as being inside /tmp/box.
  const std::string root = box.root().string() + "/";
  EXPECT_EQ(env["HOME"], box.home().string());
  EXPECT_EQ(env["PATH"], testkit::standins_dir().string());
  EXPECT_EQ(env["TZ"], "UTC");
  EXPECT_EQ(env["KIT_FIXTURES"], box.fixtures_dir().string());
  EXPECT_EQ(env["VEK_SUPPORT_DIR"], box.support_dir().string());
  EXPECT_EQ(env["VEK_LOG_FILE"], box.log_file().string());
  EXPECT_EQ(env["VEK_VOLUMES_ROOT"], box.volumes_root().string());
  for (const char* name : {"VEK_SUPPORT_DIR", "VEK_LOG_FILE", "VEK_VOLUMES_ROOT",
                           "VEK_LR_APP_PATH", "VEK_ACR_PREFS", "VEK_ACR_CACHE", "KIT_LOG"}) {
    SCOPED_TRACE(name);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(env[name].rfind(root, 0), 0u) << env[name];
  }
  std::istringstream diag(env["VEK_DIAG_DIRS"]);
  int pieces = 0;
  for (std::string dir; std::getline(diag, dir, ':'); ++pieces) {
    EXPECT_EQ(dir.rfind(root, 0), 0u) << dir;
  }
  EXPECT_EQ(pieces, 2);
  // Uses count() because env[...] would insert the missing name and so hide that it was unset.
  EXPECT_EQ(env.count("VEK_EXIFTOOL"), 0u);
  // Nothing of the test's own environment leaks in beyond the sanitizers' settings.
  for (const auto& [name, value] : env) {
    SCOPED_TRACE(name);
    const std::set<std::string> plain = {"HOME", "PATH", "TZ", "LANG"};
    EXPECT_TRUE(name.rfind("VEK_", 0) == 0 || name.rfind("KIT_", 0) == 0 ||
                name.find("SAN_OPTIONS") != std::string::npos || plain.count(name) == 1);
  }

  // An empty optional removes the variable from the child's environment instead of setting it to
  // an empty string. Changes made through env() apply to the next run of the same sandbox.
  box.env()["TZ"] = std::nullopt;
  box.env()["EXTRA"] = "1";
  r = box.run_program("/usr/bin/env", {});
  EXPECT_EQ(r.out.find("TZ="), std::string::npos);
  EXPECT_NE(r.out.find("EXTRA=1\n"), std::string::npos);
}

TEST(Sandbox, OnlyStandinsOnPath) {
  Sandbox box;
  EXPECT_THROW(box.run_program("ls", {}), sorvane::Error);
  box.set_fixture("sw_vers", json::parse(R"([{"stdout": "14.5\n"}])"));
  EXPECT_EQ(box.run_program("sw_vers", {"-productVersion"}).out, "14.5\n");
}

TEST(Sandbox, RemovedEvenWithLockedFolders) {
  // Declared outside the block because the path is needed after the sandbox has been destroyed.
  fs::path root;
  {
    Sandbox box;
    root = box.root();
    // The inner folder is locked before the outer one: once `a` has mode 0, an ordinary user can
    // no longer reach `a/b` to change it. For the same reason the sandbox's clean-up has to
    // restore access from the outside in before it can delete the contents.
    fs::create_directories(root / "a/b");
    box.write_file("a/b/c.txt", "x");
    ::chmod((root / "a/b").c_str(), 0);
    ::chmod((root / "a").c_str(), 0);
  }
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
