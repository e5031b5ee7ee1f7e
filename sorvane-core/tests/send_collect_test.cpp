/*
 * These tests run collect_items over a small photo folder built afresh for each test and check
 * what it finds and what it reports as skipped. The central rule is that a searched folder passes
 * over unsuitable entries silently, while an item the user named gets a reason when it isn't
 * collected. The last test lowers the process's descriptor limit to make one folder unreadable and
 * must restore it before going on.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "send/collect.hpp"

namespace sorvane {
namespace {

class CollectTest : public ::testing::Test {
 protected:
  // Of these files only IMG_1.JPG, sub/IMG_2.CR2 and sub/deeper/clip.MOV should come out of a
  // folder search. The others are hidden, not media, or media inside a library, catalog or bundle
  // that must not be entered.
  void SetUp() override {
    shoot_ = sandbox_.root() / "shoot";
    for (const char* file :
         {"IMG_1.JPG", "notes.txt", ".DS_Store", ".IMG_5.JPG", "sub/IMG_2.CR2",
          "sub/deeper/clip.MOV", ".git/IMG_3.JPG", "Photos Library.photoslibrary/IMG_4.JPG",
          "Lightroom Catalog Previews.lrdata/x.jpg", "Preview.app/a.jpg", "Viewer.APP/c.jpg",
          "Old.aplibrary/b.jpg", "Lightroom Catalog.lrcat", "Lightroom Catalog.lrcat-wal",
          "IMG_1.xmp"}) {
      sandbox_.write_file(shoot_ / file, "x");
    }
    // Both links lead to media that is also reachable directly, so following either one would add
    // link.jpg or paths under linkdir to the result.
    fs::create_symlink(shoot_ / "IMG_1.JPG", shoot_ / "link.jpg");
    fs::create_directory_symlink(shoot_ / "sub", shoot_ / "linkdir");
  }

  FileCollection collect(const std::vector<fs::path>& items) { return collect_items(items); }

  testkit::Sandbox sandbox_;
  fs::path shoot_;
};

TEST_F(CollectTest, SearchedFolderCollectsMediaAndPassesOverTheRestSilently) {
  const FileCollection c = collect({shoot_});
  EXPECT_EQ(c.found, (std::vector<fs::path>{shoot_ / "IMG_1.JPG", shoot_ / "sub/IMG_2.CR2",
                                            shoot_ / "sub/deeper/clip.MOV"}));
  EXPECT_TRUE(c.skipped.empty());
}

// The same entries that a folder search drops without a word are named one at a time here, and
// each must give either one found path or one skipped entry, never both.
TEST_F(CollectTest, EveryNamedItemThatIsNotCollectedGetsItsReason) {
  struct Case {
    const char* item;
    const char* reason;  // nullptr: collected
  };
  const Case cases[] = {
      {"IMG_1.JPG", nullptr},
      {"sub/IMG_2.CR2", nullptr},
      {"notes.txt", "not a photo or video"},
      {"IMG_1.xmp", "not a photo or video"},
      {".DS_Store", "hidden"},
      {".IMG_5.JPG", "hidden"},
      {"Lightroom Catalog.lrcat", "Lightroom catalog files are never touched"},
      {"Lightroom Catalog.lrcat-wal", "Lightroom catalog files are never touched"},
      {"Photos Library.photoslibrary", "Photos library: use Send from Photos instead"},
      {"Lightroom Catalog Previews.lrdata", "Lightroom catalog files are never touched"},
      {"Preview.app", "application bundle"},
      {"Viewer.APP", "application bundle"},
      {".git", "hidden"},
      {"Old.aplibrary", "hidden"},
      {"link.jpg", "not a regular file"},
      {"linkdir", "not a regular file"},
      {"missing.jpg", "can't read: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const fs::path item = shoot_ / c.item;
    const FileCollection got = collect({item});
    if (c.reason == nullptr) {
      EXPECT_EQ(got.found, std::vector<fs::path>{item});
      EXPECT_TRUE(got.skipped.empty());
    } else {
      EXPECT_TRUE(got.found.empty());
      // An assertion that ends the test, as the next lines index the first entry.
      ASSERT_EQ(got.skipped.size(), 1u);
      EXPECT_EQ(got.skipped[0].path, item);
      EXPECT_EQ(got.skipped[0].reason, c.reason);
    }
  }
}

TEST_F(CollectTest, FoundIsSortedByComponentAndCollectedOnce) {
  const fs::path x = sandbox_.root() / "x";
  sandbox_.write_file(x / "b-c.jpg", "x");
  sandbox_.write_file(x / "b/c.jpg", "x");
  // b-c.jpg and b/c.jpg are each reached twice, by name and through x, and IMG_1.JPG is named
  // twice; each may appear only once.
  const FileCollection c =
      collect({x / "b-c.jpg", x, shoot_ / "IMG_1.JPG", x / "b/c.jpg", shoot_ / "IMG_1.JPG"});
  // A plain text sort would put b-c.jpg first ('-' sorts before '/').
  EXPECT_EQ(c.found, (std::vector<fs::path>{shoot_ / "IMG_1.JPG", x / "b/c.jpg", x / "b-c.jpg"}));
  EXPECT_TRUE(c.skipped.empty());
}

// The two lowest free descriptor numbers: a limit just above the second lets exactly two
// more descriptors be opened.
int second_free_descriptor() {
  const int a = ::dup(0);
  // dup returns the lowest free number, so the first copy must still be open here or both calls
  // would give the same one. With 0 to 2 in use, they give 3 and 4.
  const int b = ::dup(0);
  ::close(a);
  ::close(b);
  return std::max(a, b);
}

TEST_F(CollectTest, UnreadableSubfolderIsReportedAndItsSiblingsStillSearched) {
  // Permissions do not stop root, so the listing is made to fail by the descriptor limit:
  // shoot and shoot/sub can be opened, shoot/sub/locked cannot.
  const fs::path locked = shoot_ / "sub/locked";
  sandbox_.write_file(locked / "IMG_9.JPG", "x");
  // This leaves locked as the only folder below sub, so no other folder at that depth can hit the
  // limit and add its own skipped entry.
  fs::remove_all(shoot_ / "sub/deeper");
  fs::remove(shoot_ / "linkdir");
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit tight = saved;
  // The limit is one more than the highest number allowed: if the second free descriptor is 4, a
  // limit of 5 still permits 4 and refuses 5.
  tight.rlim_cur = static_cast<rlim_t>(second_free_descriptor() + 1);
  // Only the soft limit is lowered, so the process may raise it again without special rights.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const FileCollection c = collect({shoot_, shoot_ / "Preview.app"});
  // Restored before any result is checked, because code that opens files would otherwise keep
  // failing.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(c.found, (std::vector<fs::path>{shoot_ / "IMG_1.JPG", shoot_ / "sub/IMG_2.CR2"}));
  ASSERT_EQ(c.skipped.size(), 2u);
  EXPECT_EQ(c.skipped[0].path, locked);
  EXPECT_EQ(c.skipped[0].reason, "folder can't be read");
  // Items after the unreadable folder are still looked at.
  EXPECT_EQ(c.skipped[1].reason, "application bundle");
}

}  // namespace
}  // namespace sorvane
