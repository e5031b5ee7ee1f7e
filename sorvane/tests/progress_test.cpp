/*
 * Checks the progress events that a command writes to standard error for another program to read.
 * The tests swap descriptor 2 for a temporary file, call emit_progress and compare the captured
 * bytes exactly. With the flag off nothing may appear; with it on, each event is one line of JSON.
 */
#include "foundation/progress.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sorvane {
namespace {

// Captures what is written to descriptor 2 while `body` runs.
template <typename F>
std::string capture_stderr(F body) {
  // mkstemp writes the real name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/progress-test-XXXXXX";
  int file = ::mkstemp(name);
  EXPECT_GE(file, 0);
  // Keeps the real standard error open, so that it can be put back after `body`.
  int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  body();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  // Read through a new stream by name, which starts at the beginning of the file.
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(name);
  return text.str();
}

TEST(Progress, NothingWithoutTheFlag) {
  EXPECT_EQ(capture_stderr([] {
              emit_progress(false, {"copy", 1, 2, "Copying 1-2 of 2..."});
            }),
            "");
}

// The line feed in the second message must come out escaped, or one event would take up two lines.
TEST(Progress, OneCompactLinePerEventInCallOrder) {
  struct Case {
    const char* name;
    ProgressEvent event;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"plain",
       {"copy", 0, 250, "Copying 1-100 of 250..."},
       R"({"done":0,"event":"progress","message":"Copying 1-100 of 250...","phase":"copy","total":250})"},
      {"escapes keep one line",
       {"export", 3, 4, "a \"b\" \\ c\nd\te"},
       R"({"done":3,"event":"progress","message":"a \"b\" \\ c\nd\te","phase":"export","total":4})"},
      {"non-ASCII stays UTF-8",
       {"backup", 18446744073709551615ULL, 1, "Sichern \xc3\xbc"},
       "{\"done\":18446744073709551615,\"event\":\"progress\",\"message\":\"Sichern \xc3\xbc\","
       "\"phase\":\"backup\",\"total\":1}"},
      {"invalid UTF-8 becomes U+FFFD",
       {"send", 1, 1, "bad \xff"},
       "{\"done\":1,\"event\":\"progress\",\"message\":\"bad "
       "\xef\xbf\xbd\",\"phase\":\"send\",\"total\":1}"},
  };
  std::string expected;
  // All events go into a single capture, so their order is checked as well as their text.
  std::string got = capture_stderr([&] {
    for (const auto& c : cases) emit_progress(true, c.event);
  });
  for (const auto& c : cases) expected += c.line + "\n";
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace sorvane
