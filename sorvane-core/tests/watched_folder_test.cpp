/*
 * Checks how the watched folder's status is worked out from two sources, the settings override and
 * Lightroom's own preference, and how it is written as JSON. The tests build both inputs in memory
 * with prefs_with and override_with, lay out real files in a sandbox and compare the resulting
 * WatchedFolderStatus. Time is passed in where it matters, so no test has to wait.
 */
#include "foundation/watched_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/lightroom.hpp"
#include "foundation/settings.hpp"
#include "sandbox.hpp"

namespace sorvane {
namespace {

// Preferences count as found even when no folder is given, so nullopt here means that Lightroom
// names no folder, not that its preferences are missing.
LightroomPrefs prefs_with(std::optional<fs::path> watched) {
  LightroomPrefs prefs;
  prefs.found = true;
  prefs.watched_folder = std::move(watched);
  return prefs;
}

Settings override_with(std::optional<fs::path> folder) {
  Settings s;
  s.watched_folder = std::move(folder);
  return s;
}

std::timespec at(time_t seconds, long nanos = 0) {
  std::timespec t{};
  t.tv_sec = seconds;
  t.tv_nsec = nanos;
  return t;
}

TEST(WatchedFolderStatus, ChoiceAndMismatch) {
  testkit::Sandbox box;
  const fs::path lr = box.root() / "Auto Import";
  const fs::path other = box.root() / "Other";
  fs::create_directories(lr);
  fs::create_directories(other);
  // Gives the same folder a second spelling, so that a comparison of the path texts alone would
  // report a false mismatch.
  fs::create_directory_symlink(lr, box.root() / "link");
  struct Case {
    const char* name;
    std::optional<fs::path> override_folder, lightroom;
    std::string source;
    bool mismatch;
  };
  // A mismatch needs both folders to be set and to differ. Two relative paths are not reported as
  // a mismatch, while a relative one against an absolute one is.
  const std::vector<Case> cases = {
      {"neither", std::nullopt, std::nullopt, "none", false},
      {"override only", other, std::nullopt, "override", false},
      {"lightroom only", std::nullopt, lr, "lightroom", false},
      {"same folder through a link and a trailing separator", box.root() / "link/", lr, "override",
       false},
      {"different folders", other, lr, "override", true},
      {"relative override against absolute", fs::path("Auto Import"), lr, "override", true},
      {"both relative", fs::path("a"), fs::path("b"), "override", false},
      {"missing override below an existing folder", other / "new", lr, "override", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedFolderStatus st =
        watched_folder_status(override_with(c.override_folder), prefs_with(c.lightroom));
    EXPECT_EQ(st.source, c.source);
    // The override wins whenever it is set, and the path is reported as it was given: "link/" is
    // not replaced by the folder it leads to.
    EXPECT_EQ(st.path, c.override_folder ? c.override_folder : c.lightroom);
    EXPECT_EQ(st.lightroom_path, c.lightroom);
    EXPECT_EQ(st.mismatch, c.mismatch);
  }
}

TEST(WatchedFolderStatus, CountsOnlyMediaFilesDirectlyInside) {
  testkit::Sandbox box;
  const fs::path w = box.root() / "w";
  box.write_file(w / "a.jpg", "a");
  box.write_file(w / "b.CR3", "b");
  box.write_file(w / ".c.jpg", "c");
  box.write_file(w / "notes.txt", "n");
  // The folder has a media extension but is no file, and the photo in it lies one level too deep,
  // so neither counts.
  box.write_file(w / "sub.jpg/d.jpg", "d");
  fs::path photo = box.write_file("elsewhere/e.jpg", "e");
  fs::create_symlink(photo, w / "e.jpg");
  // Two remain, a.jpg and b.CR3; the hidden file, the text file, the folder and the symbolic link
  // are left out.
  WatchedFolderStatus st = watched_folder_status(override_with(std::nullopt), prefs_with(w));
  EXPECT_TRUE(st.exists);
  EXPECT_EQ(st.waiting, 2u);
}

TEST(WatchedFolderStatus, StuckAfterMoreThanHalfAnHour) {
  testkit::Sandbox box;
  const fs::path w = box.root() / "w";
  fs::path photo = box.write_file(w / "a.jpg", "a");
  struct stat info {};
  ASSERT_EQ(::stat(photo.c_str(), &info), 0);
  // The change time cannot be set through the usual file time calls, so the cases move the clock
  // passed in and leave the file alone.
  const time_t changed = info.st_ctime;
  struct Case {
    const char* name;
    std::timespec now;
    uint64_t stuck;
  };
  // The limit is strict and compared down to the nanosecond: 1800 s exactly is still waiting, 1800
  // s and 1 ns is stuck. A file changed after "now" has a negative age and must not count as
  // stuck.
  const std::vector<Case> cases = {
      {"1801 s", at(changed + 1801), 1},
      {"1799 s", at(changed + 1799), 0},
      {"exactly 1800 s", at(changed + 1800), 0},
      {"1800 s and a nanosecond", at(changed + 1800, 1), 1},
      {"changed in the future", at(changed - 60), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedFolderStatus st =
        watched_folder_status(override_with(std::nullopt), prefs_with(w), c.now);
    EXPECT_EQ(st.waiting, 1u);
    EXPECT_EQ(st.stuck, c.stuck);
  }
}

TEST(WatchedFolderStatus, FolderThatIsNoFolder) {
  testkit::Sandbox box;
  fs::path file = box.write_file("w.jpg", "x");
  struct Case {
    const char* name;
    fs::path path;
  };
  for (const Case& c : {Case{"regular file", file}, Case{"missing", box.root() / "missing"}}) {
    SCOPED_TRACE(c.name);
    WatchedFolderStatus st = watched_folder_status(override_with(c.path), prefs_with(std::nullopt));
    EXPECT_FALSE(st.exists);
    EXPECT_EQ(st.waiting, 0u);
    EXPECT_EQ(st.stuck, 0u);
  }
}

TEST(WatchedFolderStatus, UnlistableFolderCountsNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists any folder";
  testkit::Sandbox box;
  const fs::path w = box.root() / "w";
  box.write_file(w / "a.jpg", "a");
  // Execute permission without read lets entries be reached by name but not listed, so the folder
  // exists and yet nothing in it can be counted.
  fs::permissions(w, fs::perms::owner_exec);
  WatchedFolderStatus st = watched_folder_status(override_with(w), prefs_with(std::nullopt));
  fs::permissions(w, fs::perms::owner_all);
  EXPECT_TRUE(st.exists);
  EXPECT_EQ(st.waiting, 0u);
}

TEST(WatchedFolderJson, MembersInOrderAndInvalidUtf8) {
  WatchedFolderStatus st;
  // The byte E9 alone is not valid UTF-8; the document must carry U+FFFD in its place, since JSON
  // text has to be valid.
  st.path = fs::path("/Pictures/Caf\xE9");
  st.source = "override";
  EXPECT_EQ(watched_folder_json(st).dump(),
            "{\"path\":\"/Pictures/Caf\xEF\xBF\xBD\",\"source\":\"override\","
            "\"lightroom_path\":null,\"exists\":false,\"mismatch\":false,\"waiting\":0,"
            "\"stuck\":0}");
}

}  // namespace
}  // namespace sorvane
