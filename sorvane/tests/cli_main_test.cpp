// The built program end to end: what start-up requests print and leave behind, and the
// error report of a failing command.

#include <gtest/gtest.h>

#include <set>

#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;

// Collects names relative to `root`, so a file created or removed shows up in a comparison.
// Changed contents don't, as only paths are kept.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.insert(entry.path().lexically_relative(root).string());
  return names;
}

// Returns the keys in document order, so comparing with a list checks the order as well as the set
// of keys.
std::vector<std::string> keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

// The whole message, with the known keys in the order the program prints them. Adding a setting to
// that message means extending this text.
const std::string kUnknownKey =
    "Unknown setting 'no-such-key'. Known: support-name, support-phone, support-email, "
    "watched-folder, backup-folder, card-prompt, send-originals, pair-policy, carry-metadata, "
    "skip-sent, card-filter, card-new-only, card-backup, verify, stop-photos-on-card";

TEST(CliMain, StartupRequestsPrintAndTouchNothing) {
  enum Stream { Out, Err };
  // `stream` is where the text must appear, and the other stream must stay empty. The overflowing
  // count is 2^64, one more than an unsigned 64-bit number can hold.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    Stream stream;
    std::string contains;
  };
  const std::vector<Case> cases = {
      {"bare program", {}, 2, Err, "Usage: sorvane [OPTIONS] <COMMAND>"},
      {"--help", {"--help"}, 0, Out, "Usage: sorvane [OPTIONS] <COMMAND>"},
      {"help command", {"help", "log"}, 0, Out, "Show the activity log"},
      {"--version", {"--version"}, 0, Out, "sorvane 0.2.0\n"},
      {"bare settings", {"settings"}, 2, Err, "Usage: sorvane settings [OPTIONS] <COMMAND>"},
      {"version of a command", {"status", "--version"}, 2, Err, "error:"},
      {"flag twice", {"--json", "status", "--json"}, 2, Err, "error:"},
      {"flag given a value", {"status", "--json=true"}, 2, Err, "error:"},
      {"negative count", {"log", "--lines", "-1"}, 2, Err, "error:"},
      {"empty count", {"log", "--lines", ""}, 2, Err, "error:"},
      {"overflowing count", {"log", "--lines", "18446744073709551616"}, 2, Err, "error:"},
      {"text not UTF-8", {"--json", "switch-catalog", "\xff\xfe"}, 2, Err, "not valid UTF-8"},
      {"mistyped command", {"stauts"}, 2, Err, "'status'"},
      {"flags without a command", {"--json"}, 2, Err, "error:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sandbox for each case, so the listing taken before the run can't contain leftovers
    // of an earlier command.
    testkit::Sandbox sandbox;
    const auto before = tree(sandbox.root());
    testkit::RunResult r = sandbox.run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    const std::string& shown = c.stream == Out ? r.out : r.err;
    EXPECT_NE(shown.find(c.contains), std::string::npos) << shown;
    EXPECT_EQ(c.stream == Out ? r.err : r.out, "");
    EXPECT_EQ(tree(sandbox.root()), before) << "no log line, no file";
  }
}

// The table above only looks for the version text somewhere in the output, whereas this compares
// all of it.
TEST(CliMain, VersionIsExact) {
  testkit::Sandbox sandbox;
  EXPECT_EQ(sandbox.run({"--version"}).out, "sorvane 0.2.0\n");
}

TEST(CliMain, AcceptedCommandLinesReachTheCommand) {
  testkit::Sandbox sandbox;
  testkit::RunResult plus = sandbox.run({"log", "--lines", "+5"});
  EXPECT_EQ(plus.exit_code, 0) << plus.err;
  // A path need not be UTF-8: the parser hands it on, whatever the command then makes of it.
  testkit::RunResult path =
      sandbox.run({"--json", "eject", sandbox.volumes_root().string() + "/\xff"});
  // Exit code 2 is the one for usage errors, so another code shows that the parser let the path
  // through. The output must still parse as JSON, although the path holds a byte that isn't UTF-8.
  EXPECT_NE(path.exit_code, 2) << path.err;
  EXPECT_NO_THROW(path.doc()) << path.out;
}

TEST(CliMain, ErrorDocumentWithoutSupportContact) {
  testkit::Sandbox sandbox;
  testkit::RunResult r = sandbox.run({"--json", "settings", "set", "no-such-key", "1"});
  EXPECT_EQ(r.exit_code, 1);
  // With --json the error goes to stdout and stderr stays empty. `support` is present as null when
  // no contact is set, rather than left out.
  EXPECT_EQ(r.out,
            "{\n  \"error\": \"" + kUnknownKey + "\",\n  \"ok\": false,\n  \"support\": null\n}\n");
  EXPECT_EQ(r.err, "");
  std::string log = sandbox.read_file(sandbox.log_file());
  // The search starts at the level, because the time before it varies. The newline right after the
  // message shows that nothing follows it on the line.
  EXPECT_NE(log.find("[ERROR] [0.2.0] " + kUnknownKey + "\n"), std::string::npos) << log;
}

TEST(CliMain, ProblemLinesWithoutSupportContact) {
  testkit::Sandbox sandbox;
  testkit::RunResult r = sandbox.run({"settings", "set", "no-such-key", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Without a contact the plain report ends after the second line, with no "Need help?" line.
  EXPECT_EQ(r.err, "Problem: " + kUnknownKey + "\nYour photos are safe. Nothing was deleted.\n");
}

TEST(CliMain, ErrorReportCarriesSupportLinks) {
  testkit::Sandbox sandbox;
  sandbox.write_file(
      sandbox.support_dir() / "settings.json",
      R"({"support": {"name": "Ann", "phone": "(555) 123-4567", "email": "ann@example.com"}})");
  testkit::RunResult doc_run = sandbox.run({"--json", "settings", "set", "no-such-key", "1"});
  EXPECT_EQ(doc_run.exit_code, 1);
  auto doc = doc_run.doc();
  EXPECT_EQ(keys(doc), (std::vector<std::string>{"error", "ok", "support"}));
  EXPECT_EQ(keys(doc["support"]),
            (std::vector<std::string>{"call", "clipboard", "email", "label", "text"}));
  // The brackets, space and dash are dropped from the ten-digit number and +1 is put in front.
  EXPECT_EQ(doc["support"]["call"], "tel:+15551234567");
  EXPECT_EQ(doc["support"]["label"], "Ann");
  EXPECT_EQ(doc["support"]["clipboard"], "Hi, VEK Kestrune needs help: " + kUnknownKey +
                                             "\nAnn: (555) 123-4567\nann@example.com");

  testkit::RunResult text_run = sandbox.run({"settings", "set", "no-such-key", "1"});
  EXPECT_EQ(text_run.exit_code, 1);
  EXPECT_EQ(text_run.err, "Problem: " + kUnknownKey +
                              "\nYour photos are safe. Nothing was deleted.\n"
                              "Need help? Ann: (555) 123-4567 ann@example.com\n");
}

TEST(CliMain, DamagedSettingsLeaveOutTheSupportPart) {
  testkit::Sandbox sandbox;
  // The JSON stops in the middle. The contact is stored in this same file, so the report about the
  // damage can't include it.
  sandbox.write_file(sandbox.support_dir() / "settings.json", "{\"support\": ");
  testkit::RunResult r = sandbox.run({"--json", "settings", "get"});
  EXPECT_EQ(r.exit_code, 1);
  auto doc = r.doc();
  EXPECT_EQ(doc["error"].get<std::string>().rfind("The settings file is damaged (", 0), 0u)
      << r.out;
  EXPECT_TRUE(doc["support"].is_null());
}

// A reader that goes away must not kill the run with SIGPIPE.
TEST(CliMain, ClosedPipeIsNotFatal) {
  testkit::Sandbox sandbox;
  std::string log;
  // About 69 bytes times 20000 lines is 1.4 MB, far more than a pipe normally buffers, so the
  // program is still writing when the reader has gone.
  for (int k = 0; k < 20000; ++k)
    log += "2024-05-01 10:00:00 [INFO] [0.2.0] a line long enough to fill a pipe\n";
  sandbox.write_file(sandbox.log_file(), log);
  const fs::path status = sandbox.root() / "status";
  // In the script $0 is the program and $1 the status file. A pipeline returns the exit code of
  // its last command, here /bin/true, so the program's own code is saved through the file. Death
  // by SIGPIPE would leave 141 there.
  testkit::RunResult r = sandbox.run_program(
      "/bin/sh", {"-c", "{ \"$0\" log --lines 20000; echo $? > \"$1\"; } | /bin/true",
                  testkit::sorvane_binary().string(), status.string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(sandbox.read_file(status), "0\n");
}

}  // namespace
