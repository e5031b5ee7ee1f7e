#include "send/collect.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox.hpp"

namespace sorvane {
namespace {

class CollectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shoot_ = sandbox_.root() / "shoot";
    for (const char* file :
         {"IMG_1.JPG", "notes.txt", ".DS_Store", ".IMG_5.JPG", "sub/IMG_2.CR2",
          "sub/deeper/clip.MOV", ".git/IMG_3.JPG", "Photos Library.photoslibrary/IMG_4.JPG",
          "Lightroom Catalog Previews.lrdata/x.jpg", "Preview.app/a.jpg", "Viewer.APP/c.jpg", "Old.aplibrary/b.jpg",
          "Lightroom Catalog.lrcat", "Lightroom Catalog.lrcat-wal", "IMG_1.xmp"}) {
      sandbox_.write_file(shoot_ / file, "x");
    }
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
  const FileCollection c = collect({x / "b-c.jpg", x, shoot_ / "IMG_1.JPG", x / "b/c.jpg",
                                    shoot_ / "IMG_1.JPG"});
  // A plain text sort would put b-c.jpg first ('-' sorts before '/').
  EXPECT_EQ(c.found, (std::vector<fs::path>{shoot_ / "IMG_1.JPG", x / "b/c.jpg", x / "b-c.jpg"}));
  EXPECT_TRUE(c.skipped.empty());
}

TEST_F(CollectTest, UnreadableSubfolderIsReportedAndItsSiblingsStillSearched) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const fs::path locked = shoot_ / "sub/locked";
  sandbox_.write_file(locked / "IMG_9.JPG", "x");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const FileCollection c = collect({shoot_});
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(c.found.size(), 3u);
  ASSERT_EQ(c.skipped.size(), 1u);
  EXPECT_EQ(c.skipped[0].path, locked);
  EXPECT_EQ(c.skipped[0].reason, "folder can't be read");
}

}  // namespace
}  // namespace sorvane
