// `log` end to end: which lines it keeps, the level it gives them, both output forms.

#include <gtest/gtest.h>

#include "sandbox.hpp"

namespace {

// Sample lines, one per level. By their timestamps the order is info, warn, error, which is how
// the tests write them to the log.
const char* const kError = "2024-05-01 10:00:02 [ERROR] [0.2.0] Couldn't eject";
const char* const kWarn = "2024-05-01 10:00:01 [WARN] [0.2.0] Card is nearly full";
const char* const kInfo = "2024-05-01 10:00:00 [INFO] [0.2.0] Sent 3 files";

// Each case gives the log's bytes, the arguments and the entries expected from them, oldest first.
// A line holding both [ERROR] and [WARN] counts as an error, and one with neither as info.
TEST(LogCommand, KeepsTheLastLinesWithTheirLevels) {
  struct Entry {
    std::string level, line;
  };
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no log file at all
    std::vector<std::string> args;
    std::vector<Entry> entries;
  };
  const std::string three = std::string(kInfo) + "\n" + kWarn + "\n" + kError + "\n";
  // 18446744073709551615 is the largest 64-bit unsigned number, so adding anything to it would
  // wrap around. In the invalid UTF-8 case one bad byte empties the whole result, the valid first
  // line included.
  const std::vector<Case> cases = {
      {"all lines by default", three, {}, {{"info", kInfo}, {"warn", kWarn}, {"error", kError}}},
      {"last two", three, {"--lines", "2"}, {{"warn", kWarn}, {"error", kError}}},
      {"none", three, {"--lines", "0"}, {}},
      {"more asked than there are",
       three,
       {"--lines=18446744073709551615"},
       {{"info", kInfo}, {"warn", kWarn}, {"error", kError}}},
      {"last line without line feed", "a\nb", {}, {{"info", "a"}, {"info", "b"}}},
      {"carriage return goes with the line feed",
       "a\r\nb\r\n\r\n",
       {},
       {{"info", "a"}, {"info", "b"}, {"info", ""}}},
      {"lone carriage return at the end stays", "a\r", {}, {{"info", "a\r"}}},
      {"level words anywhere, case-sensitive",
       "x [WARN] and [ERROR]\nmsg [WARN]\nx [warn] [error]\n",
       {},
       {{"error", "x [WARN] and [ERROR]"}, {"warn", "msg [WARN]"}, {"info", "x [warn] [error]"}}},
      {"invalid UTF-8 reads as empty", std::string(kInfo) + "\n\xff\n", {}, {}},
      {"no log file", std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox per case, so that the case without a log file can't find one left by another.
    testkit::Sandbox sandbox;
    if (c.file) sandbox.write_file(sandbox.log_file(), *c.file);
    std::vector<std::string> args = {"--json", "log"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testkit::RunResult r = sandbox.run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Built as ordered JSON and compared as text, which also fixes the field order, the two-space
    // indent and the final line feed.
    nlohmann::ordered_json expected = {{"entries", nlohmann::ordered_json::array()},
                                       {"file", sandbox.log_file().string()}};
    for (const auto& e : c.entries)
      expected["entries"].push_back({{"level", e.level}, {"line", e.line}});
    EXPECT_EQ(r.out, expected.dump(2) + "\n");
    EXPECT_EQ(r.err, "");
    if (c.file) {
      EXPECT_EQ(sandbox.read_file(sandbox.log_file()), *c.file) << "log only reads";
    } else {
      // Reading a missing log must not create it.
      EXPECT_FALSE(std::filesystem::exists(sandbox.log_file()));
    }
  }
}

TEST(LogCommand, TextFormShowsTheLinesOnly) {
  testkit::Sandbox sandbox;
  // Without a log file the text form still prints one line feed.
  EXPECT_EQ(sandbox.run({"log"}).out, "\n");
  sandbox.write_file(sandbox.log_file(), std::string(kInfo) + "\n" + kError + "\n");
  // --progress adds nothing to standard output here.
  EXPECT_EQ(sandbox.run({"log", "--progress"}).out, std::string(kInfo) + "\n" + kError + "\n");
  EXPECT_EQ(sandbox.run({"log", "--lines", "1"}).out, std::string(kError) + "\n");
}

}  // namespace
