/*
 * These tests stage files and deliver them into a watched folder, then compare names, contents and
 * reported results. The path is the same as in a real send: a StagingPlan assigns a spot to each
 * source, the plan's subfolders are created through the guard, stage_at fills the spots, and
 * deliver_staged moves on to the watched folder. What matters throughout is that a raw file and
 * its sidecar share a free stem, that files already there are left alone, and that one refused
 * file doesn't stop the rest.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/guard.hpp"
#include "foundation/staging.hpp"
#include "send/deliver.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

using Files = std::map<std::string, std::string>;  // name -> content

// Reads a folder into a map sorted by name, so two folders compare equal by names and bytes
// whatever order the directory listing has.
Files folder_files(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    // Inserting an empty file's buffer sets the stream's fail bit, but str() still returns an
    // empty string, so empty files are recorded correctly.
    content << in.rdbuf();
    files[entry.path().filename().string()] = content.str();
  }
  return files;
}

class DeliverTest : public ::testing::Test {
 protected:
  DeliverTest()
      : ctx_(testing::fake_context(sandbox_, std::make_shared<testkit::ScriptedSystem>())),
        guard_(Guard::create(ctx_)) {
    watched_ = sandbox_.root() / "watched";
    fs::create_directories(watched_);
    // The guard is told about the watched folder before anything is delivered there; the table
    // test does the same for each folder it makes.
    guard_.allow_folder(watched_);
    staging_ = new_staging_folder(guard_, "files");
  }

  // The order of these members matters: the constructor builds the context from the sandbox and
  // the guard from the context, and members are initialized in the order they are declared.
  testkit::Sandbox sandbox_;
  RunContext ctx_;
  Guard guard_;
  fs::path watched_;
  fs::path staging_;
};

TEST_F(DeliverTest, PhotosAndSidecarsArriveWholeUnderFreeSharedStems) {
  struct Case {
    const char* name;
    Files sources;                  // relative to the source folder
    // Sidecars are not listed here: a raw file brings along the one beside it, while DNG, JPG and
    // MOV files leave theirs behind.
    std::vector<std::string> send;  // the sources to stage, in order
    Files already;                  // in the watched folder before
    // In the order sent, and photos only; sidecars show up in the folder contents but not in this
    // list.
    std::vector<std::string> delivered;
    Files after;  // the watched folder afterwards
  };
  const Case cases[] = {
      {"raw with sidecar into a folder holding the raw name",
       {{"IMG_0001.CR2", "raw"}, {"IMG_0001.xmp", "side"}},
       {"IMG_0001.CR2"},
       {{"IMG_0001.CR2", "old"}},
       {"IMG_0001-1.CR2"},
       {{"IMG_0001.CR2", "old"}, {"IMG_0001-1.CR2", "raw"}, {"IMG_0001-1.xmp", "side"}}},
      {"a lone sidecar of an earlier photo takes the stem too",
       {{"IMG_0001.CR2", "raw"}, {"IMG_0001.xmp", "side"}},
       {"IMG_0001.CR2"},
       {{"IMG_0001.xmp", "old"}},
       {"IMG_0001-1.CR2"},
       {{"IMG_0001.xmp", "old"}, {"IMG_0001-1.CR2", "raw"}, {"IMG_0001-1.xmp", "side"}}},
      {"upper-case sidecar arrives in lower case",
       {{"IMG_0001.NEF", "raw"}, {"IMG_0001.XMP", "side"}},
       {"IMG_0001.NEF"},
       {},
       {"IMG_0001.NEF"},
       {{"IMG_0001.NEF", "raw"}, {"IMG_0001.xmp", "side"}}},
      {"non-raw files never take an xmp along",
       {{"a.DNG", "dng"},
        {"a.xmp", "s"},
        {"b.JPG", "jpg"},
        {"b.xmp", "s"},
        {"c.MOV", "mov"},
        {"c.xmp", "s"}},
       {"a.DNG", "b.JPG", "c.MOV"},
       {},
       {"a.DNG", "b.JPG", "c.MOV"},
       {{"a.DNG", "dng"}, {"b.JPG", "jpg"}, {"c.MOV", "mov"}}},
      {"same names from two folders",
       {{"one/IMG_0001.JPG", "first"}, {"two/IMG_0001.JPG", "second"}},
       {"one/IMG_0001.JPG", "two/IMG_0001.JPG"},
       {},
       {"IMG_0001.JPG", "IMG_0001-1.JPG"},
       {{"IMG_0001.JPG", "first"}, {"IMG_0001-1.JPG", "second"}}},
      {"same names into a folder that holds the name: -1 and -2, never -1-1",
       {{"one/IMG_0001.JPG", "first"},
        {"two/IMG_0001.JPG", "second"},
        {"one/R.CR2", "r1"},
        {"one/R.xmp", "s1"},
        {"two/R.CR2", "r2"},
        {"two/R.xmp", "s2"}},
       {"one/IMG_0001.JPG", "two/IMG_0001.JPG", "one/R.CR2", "two/R.CR2"},
       {{"IMG_0001.JPG", "old"}},
       {"IMG_0001-1.JPG", "IMG_0001-2.JPG", "R.CR2", "R-1.CR2"},
       {{"IMG_0001.JPG", "old"},
        {"IMG_0001-1.JPG", "first"},
        {"IMG_0001-2.JPG", "second"},
        {"R.CR2", "r1"},
        {"R.xmp", "s1"},
        {"R-1.CR2", "r2"},
        {"R-1.xmp", "s2"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = sandbox_.root() / ("src" + std::to_string(n));
    // The counter goes up only here, after the source folder has used it, so the first case gets
    // src0 and watched0. Separate folders keep one case's files from taking names in the next.
    const fs::path watched = sandbox_.root() / ("watched" + std::to_string(n++));
    fs::create_directories(watched);
    guard_.allow_folder(watched);
    const fs::path staging = new_staging_folder(guard_, "files");
    for (const auto& [name, content] : c.sources) sandbox_.write_file(source / name, content);
    for (const auto& [name, content] : c.already) sandbox_.write_file(watched / name, content);

    StagingPlan plan(staging);
    std::vector<StagingSpot> spots;
    // All sources are placed before any is staged, as the list of subfolders to create is read
    // from the finished plan.
    for (const std::string& name : c.send) spots.push_back(plan.place(source / name));
    // The subfolders must exist before stage_at writes into them.
    for (const fs::path& folder : plan.subfolders()) guard_.ensure_dir(folder);
    std::vector<fs::path> staged;
    for (const StagingSpot& spot : spots) {
      stage_at(guard_, spot);
      staged.push_back(spot.staged);
    }
    const DeliveryResult result = deliver_staged(guard_, staged, watched);

    std::vector<std::string> delivered;
    for (const fs::path& p : result.delivered) {
      // Delivered files go straight into the watched folder, even when their sources came from
      // different folders.
      EXPECT_EQ(p.parent_path(), watched);
      delivered.push_back(p.filename().string());
    }
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(folder_files(watched), c.after);
    Files originals;
    for (const auto& [name, content] : c.sources) originals[name] = content;
    // Sending has to copy: sources, sidecars included, must still hold their first contents
    // afterwards.
    for (const auto& [name, content] : originals)
      EXPECT_EQ(sandbox_.read_file(source / name), content) << "original changed: " << name;
  }
}

TEST_F(DeliverTest, XmpEntriesAndVanishedFilesAreNeitherDeliveredNorFailed) {
  sandbox_.write_file(staging_ / "IMG_0002.xmp", "side");
  sandbox_.write_file(staging_ / "IMG_0003.JPG", "jpg");
  const fs::path outside = sandbox_.write_file(sandbox_.root() / "elsewhere/IMG_0004.JPG", "x");
  // Four entries with three outcomes: the sidecar on its own and the missing gone.JPG are passed
  // over, the file outside staging is a failure, and the JPG after it must still arrive.
  const DeliveryResult result = deliver_staged(
      guard_,
      {staging_ / "IMG_0002.xmp", staging_ / "gone.JPG", outside, staging_ / "IMG_0003.JPG"},
      watched_);
  EXPECT_EQ(result.delivered, std::vector<fs::path>{watched_ / "IMG_0003.JPG"});
  // A file that is not in staging is refused, and the next file is still delivered.
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].staged, outside);
  EXPECT_EQ(
      result.failures[0].reason,
      "refusing to delete anything outside the tool's own staging folder: " + outside.string());
  EXPECT_EQ(folder_files(watched_), (Files{{"IMG_0003.JPG", "jpg"}}));
  // The refusal must leave the outside file where it was.
  EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
}  // namespace sorvane
