/*
 * GoogleTest cases that pin down the helpers behind the doctor's fixes: comparing paths, scanning
 * a folder for photos or catalogs, and reporting a finished fix. The scan leans towards true: a
 * folder too deep or too full to look through completely counts as holding something. Tests that
 * touch the disk build their own Sandbox, so no files carry over between cases.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "doctor/fix_helpers.hpp"
#include "sandbox.hpp"

namespace sorvane {
namespace {

// Trailing slashes, doubled slashes and "." are ignored, but ".." is not folded away: if x were a
// symlink, "/Volumes/x/.." could name a different folder than "/Volumes".
TEST(DoctorFixHelpers, SamePath) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/Volumes/", "/Volumes", true},
      {"/Volumes//Card/./DCIM", "/Volumes/Card/DCIM", true},
      {"/Volumes/x/..", "/Volumes", false},
      {"Volumes", "/Volumes", false},
      {"/Volumes/card", "/Volumes/Card", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_path(c.a, c.b), c.same);
  }
  // Given an error code, the path comes back unchanged.
  EXPECT_EQ(path_as_given("/Users/me", std::make_error_code(std::errc::permission_denied)),
            "/Users/me");
}

TEST(DoctorFixHelpers, HoldsPhotosOrCatalogs) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative to the scanned folder
    bool holds;
  };
  // A .dat file inside a/b/c/d gives false, yet one inside a/b/c/d/e gives true, so there the
  // depth alone decides.
  const Case cases[] = {
      {"only cache files", {"Cache0001.dat", "a/b/c/d/Cache0002.dat", "index.xml"}, false},
      {"catalog in any case", {"x/Old.LRCAT"}, true},
      {"preview folder", {"x/Cat Previews.lrdata/p.lrprev"}, true},
      {"a photo", {"IMG_0001.JPG"}, true},
      {"a video four levels down", {"a/b/c/d/clip.mov"}, true},
      {"a folder past the depth limit, whatever it holds", {"a/b/c/d/e/Cache0003.dat"}, true},
      {"a photo archive", {"Archive/2023/Italy/Rome/Day1/Camera/IMG_0001.JPG"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox box;
    const fs::path folder = box.root() / "cache";
    fs::create_directories(folder);
    for (const auto& f : c.files) box.write_file(folder / f, "x");
    EXPECT_EQ(holds_photos_or_catalogs(folder), c.holds);
  }
}

TEST(DoctorFixHelpers, LinksAreNotFollowed) {
  testkit::Sandbox box;
  box.write_file("photos/IMG_0001.JPG", "x");
  fs::create_directories(box.root() / "cache");
  fs::create_directory_symlink(box.root() / "photos", box.root() / "cache/link");
  // The photo can be reached only through the link, so false shows the scan did not enter it.
  EXPECT_FALSE(holds_photos_or_catalogs(box.root() / "cache"));
  fs::create_directory_symlink(box.root() / "photos", box.root() / "cache/link.lrdata");
  EXPECT_TRUE(holds_photos_or_catalogs(box.root() / "cache"));  // the link's own name counts
}

TEST(DoctorFixHelpers, TooManyEntriesIsNotSafe) {
  testkit::Sandbox box;
  const fs::path folder = box.root() / "cache";
  fs::create_directories(folder);
  // Each temporary stream closes at the end of its statement, so open handles don't pile up.
  for (int i = 0; i < 200000; ++i) std::ofstream(folder / fmt::format("f{}", i));
  EXPECT_FALSE(holds_photos_or_catalogs(folder));  // exactly the limit: all looked at
  // Entry 200001 has no photo or catalog extension, so only the limit can turn the answer to true.
  std::ofstream(folder / "one-more");
  EXPECT_TRUE(holds_photos_or_catalogs(folder));
}

TEST(DoctorFixHelpers, FixResultLogsItsLine) {
  testkit::Sandbox box;
  const FixResult r =
      fix_result(box.log_file(), "reveal-catalog", "Showing the catalog in Finder.", {});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.action, "reveal-catalog");
  EXPECT_TRUE(r.trashed.empty());
  const std::string log = box.read_file(box.log_file());
  // Searching for a substring leaves whatever precedes [INFO] unchecked.
  EXPECT_NE(log.find("[INFO] [0.2.0] checkup fix reveal-catalog: Showing the catalog in Finder."),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace sorvane
