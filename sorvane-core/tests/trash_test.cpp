// Moving to the Trash: what reaches osascript, and how its answer is read.
#include "foundation/trash.hpp"

#include <gtest/gtest.h>

#include "foundation/error.hpp"
#include "foundation/system_services.hpp"
#include "scripted_system.hpp"

namespace sorvane {
namespace {

TEST(MoveToTrash, PathIsTheScriptsArgumentUnchanged) {
  // A double quote, a line break and a space would each be awkward inside script source. Passed as
  // an argument of its own the path needs no escaping, so the last element must equal the input
  // byte for byte.
  const char* const paths[] = {"/Users/me/Cat \"2024\".lrcat.lock", "/tmp/it's\nhere", "/a b/c"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    testkit::ScriptedSystem system;
    system.answer("*", CommandOutput{"\n", "", 0});
    move_to_trash(system, path);
    ASSERT_EQ(system.calls.size(), 1u);
    EXPECT_EQ(system.calls[0].argv(),
              (std::vector<std::string>{"osascript", "-l", "JavaScript", "-e",
                                        std::string(kTrashScript), path}));
  }
  // The script takes its paths from argv and is the one line the Finder is asked with.
  EXPECT_NE(kTrashScript.find("function run(argv)"), std::string_view::npos);
  EXPECT_EQ(kTrashScript.find('\n'), std::string_view::npos);
}

TEST(MoveToTrash, RelativePathCannotBeReadAsAnOption) {
  testkit::ScriptedSystem system;
  system.answer("*", CommandOutput{"", "", 0});
  // osascript would parse a leading dash as options, so the name must arrive with "./" in front,
  // which still means the same item in the current folder.
  move_to_trash(system, "-rf");
  EXPECT_EQ(system.calls.at(0).argv().back(), "./-rf");
}

TEST(MoveToTrash, AnswersReadAsFailures) {
  struct Case {
    const char* name;
    CommandOutput out;
    const char* error;  // nullptr: success
  };
  // Either sign is enough for a failure: a status other than 0, or a path left on stdout even with
  // status 0. Several printed paths are joined with a comma, and stderr is trimmed and put after
  // the sentence.
  const Case cases[] = {
      {"empty line and status 0", {" \n", "", 0}, nullptr},
      {"status 0 naming the path",
       {"/x/lock\n", "", 0},
       "macOS couldn't move /x/lock to the Trash. "},
      {"two refused paths",
       {"/x/a\n/x/b\n", "", 0},
       "macOS couldn't move /x/a, /x/b to the Trash. "},
      {"script failed with nothing printed",
       {"", "  execution error: Not authorized (-1743)\n", 1},
       "macOS couldn't move  to the Trash. execution error: Not authorized (-1743)"},
      {"killed by a signal", {"", "", -1}, "macOS couldn't move  to the Trash. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScriptedSystem system;
    system.answer("*", c.out);
    if (!c.error) {
      EXPECT_NO_THROW(move_to_trash(system, "/x/lock"));
      continue;
    }
    try {
      move_to_trash(system, "/x/lock");
      // Reached only when the call returns normally; without it a missing exception would let the
      // case pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.one_line(), c.error);
    }
  }
}

TEST(MoveToTrash, StartFailureAndUndecodableNameAreErrors) {
  testkit::ScriptedSystem cannot_start;
  cannot_start.missing_programs = true;
  EXPECT_THROW(move_to_trash(cannot_start, "/x/lock"), Error);

  // A name with U+FFFD in it could be another item's: nothing is asked of the Finder.
  testkit::ScriptedSystem system;
  // The system is set up to answer with success, so the error expected below can only come from
  // the check of the name itself.
  system.answer("*", CommandOutput{"", "", 0});
  try {
    move_to_trash(system, "/x/bad\xff.lock");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.one_line(),
              "macOS couldn't move /x/bad\xEF\xBF\xBD.lock to the Trash. Its name is not valid "
              "UTF-8.");
  }
  EXPECT_TRUE(system.calls.empty());
}

}  // namespace
}  // namespace sorvane
