/*
 * Stages files, delivers them into a watched folder through the journaled delivery, and compares
 * the names, contents and failures with what is expected. The fixture supplies a sandbox, a guard
 * and the folders; `deliver()` turns staged paths into journal items and sorts their outcomes, and
 * `folder_files()` reads the result back from disk. A watched folder is allowed on the guard
 * before anything is delivered to it. The last test runs the same path in two forked processes at
 * once, which share the staging and watched folders but not a journal.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include <map>
#include <string>
#include <vector>

#include "foundation/guard.hpp"
#include "foundation/staging.hpp"
#include "send/deliver.hpp"
#include "send/journal.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

using Files = std::map<std::string, std::string>;  // name -> content

// Compared whole against an expected map, so a file that should not be there fails a test just as
// a missing one does.
Files folder_files(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    // An empty file puts `content` into a failed state, but `str()` still gives the empty string,
    // so it is recorded as empty.
    content << in.rdbuf();
    files[entry.path().filename().string()] = content.str();
  }
  return files;
}

// What a batch delivered through the journaled delivery the commands use: the names it
// took, in the order of `staged`, and each failure's staged file with its reason.
struct Delivered {
  std::vector<std::string> names;
  std::vector<std::pair<fs::path, std::string>> failures;
};
// The stem picks the journal file, so processes that deliver at the same time can pass different
// stems and keep their records apart.
Delivered deliver(const Guard& guard, const RunContext& ctx, const std::vector<fs::path>& staged,
                  const fs::path& watched, const std::string& journal_stem = "deliver-test") {
  DeliveryJournal journal;
  journal.path = delivery_journal_path(ctx.support_dir, journal_stem);
  std::vector<JournaledItem> items;
  for (const fs::path& p : staged) items.push_back({p, {{"staged", p.native()}}, {}});
  const OpenFolder folder = OpenFolder::open(watched, FollowLink::Yes);
  const std::vector<JournaledOutcome> outcomes =
      deliver_journaled(guard, folder, journal, items, WithoutJournal::Refuse);
  Delivered out;
  // Items and outcomes are matched by index, which relies on one outcome per item in the same
  // order. An outcome of a kind other than Delivered or Failed lands in neither list.
  for (size_t i = 0; i < items.size(); ++i) {
    if (outcomes[i].kind == JournaledOutcome::Kind::Delivered) out.names.push_back(outcomes[i].name);
    if (outcomes[i].kind == JournaledOutcome::Kind::Failed)
      out.failures.emplace_back(items[i].staged, outcomes[i].reason);
  }
  return out;
}

class DeliverTest : public ::testing::Test {
 protected:
  // The watched folder is created and allowed on the guard here; a test that delivers elsewhere
  // has to allow its own folder.
  DeliverTest()
      : ctx_(testing::fake_context(sandbox_, std::make_shared<testkit::ScriptedSystem>())),
        guard_(Guard::create(ctx_)) {
    watched_ = sandbox_.root() / "watched";
    fs::create_directories(watched_);
    guard_.allow_folder(watched_);
    staging_ = new_staging_folder(guard_, "files");
  }

  // Members are initialised in the order they are declared. `ctx_` is built from `sandbox_` and
  // `guard_` from `ctx_`, so these three must keep this order.
  testkit::Sandbox sandbox_;
  RunContext ctx_;
  Guard guard_;
  fs::path watched_;
  fs::path staging_;
};

TEST_F(DeliverTest, PhotosAndSidecarsArriveWholeUnderFreeSharedStems) {
  struct Case {
    const char* name;
    // A name may hold a subfolder, such as one/IMG_0001.JPG, which lets two sources share a file
    // name.
    Files sources;                  // relative to the source folder
    // Sidecars are not listed here: staging a raw file has to bring its xmp along by itself.
    std::vector<std::string> send;  // the sources to stage, in order
    Files already;                  // in the watched folder before
    // Names the photos and videos only; a sidecar that came along shows up in `after`.
    std::vector<std::string> delivered;
    Files after;  // the watched folder afterwards
  };
  // In the last case IMG_0001.JPG is already taken, so the two photos become -1 and -2. R is free,
  // so the first raw keeps R.CR2 and the second becomes R-1.CR2, with its sidecar renamed to
  // R-1.xmp to match.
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
    // `n` goes up only here, after `source` has used it, so the first case gets src0 and watched0.
    const fs::path watched = sandbox_.root() / ("watched" + std::to_string(n++));
    fs::create_directories(watched);
    guard_.allow_folder(watched);
    const fs::path staging = new_staging_folder(guard_, "files");
    for (const auto& [name, content] : c.sources) sandbox_.write_file(source / name, content);
    for (const auto& [name, content] : c.already) sandbox_.write_file(watched / name, content);

    // Every source is placed before any is staged, so the subfolders read from the plan cover the
    // whole batch and are made before files go into them.
    StagingPlan plan(staging);
    std::vector<StagingSpot> spots;
    for (const std::string& name : c.send) spots.push_back(plan.place(source / name));
    for (const fs::path& folder : plan.subfolders()) guard_.ensure_dir(folder);
    std::vector<fs::path> staged;
    for (const StagingSpot& spot : spots) {
      stage_at(guard_, spot);
      staged.push_back(spot.staged);
    }
    const Delivered result = deliver(guard_, ctx_, staged, watched);

    EXPECT_EQ(result.names, c.delivered);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(folder_files(watched), c.after);
    // Delivery uses up the staged copies, so the sources, sidecars included, must still hold their
    // bytes.
    Files originals;
    for (const auto& [name, content] : c.sources) originals[name] = content;
    for (const auto& [name, content] : originals)
      EXPECT_EQ(sandbox_.read_file(source / name), content) << "original changed: " << name;
  }
}

TEST_F(DeliverTest, SidecarsTravelWithTheirPhotoAndEveryFileThatCannotMoveIsAFailure) {
  // Sent on its own, without a photo. It is expected among neither the names nor the failures, and
  // not in the watched folder.
  sandbox_.write_file(staging_ / "IMG_0002.xmp", "side");
  sandbox_.write_file(staging_ / "IMG_0003.JPG", "jpg");
  sandbox_.write_file(staging_ / "IMG_0005.CR3", "raw");
  // The upper-case extension still blocks the stem, so IMG_0005.CR3 has to arrive as
  // IMG_0005-1.CR3.
  sandbox_.write_file(watched_ / "IMG_0005.XMP", "someone else's sidecar");
  // The byte FF cannot occur in UTF-8, so this file is refused for its name although it exists.
  const fs::path bad = sandbox_.write_file(staging_ / "bad\xFF.jpg", "x");
  // Inside the sandbox but not under the staging folder, so the guard refuses it.
  const fs::path outside = sandbox_.write_file(sandbox_.root() / "elsewhere/IMG_0004.JPG", "x");
  const Delivered result = deliver(guard_, ctx_,
                                   {staging_ / "IMG_0002.xmp", staging_ / "gone.JPG", outside, bad,
                                    staging_ / "IMG_0003.JPG", staging_ / "IMG_0005.CR3"},
                                   watched_);
  EXPECT_EQ(result.names, (std::vector<std::string>{"IMG_0003.JPG", "IMG_0005-1.CR3"}));
  // Each refused file is named with its reason, and the next file is still delivered.
  const std::vector<std::pair<fs::path, std::string>> failures = {
      {staging_ / "gone.JPG", "its copy in the staging folder disappeared before delivery"},
      {outside,
       "refusing to delete anything outside the tool's own staging folder: " + outside.string()},
      {bad, "bad file name"},
  };
  // The vectors compare in order, so failures must be reported in the order of the batch.
  EXPECT_EQ(result.failures, failures);
  EXPECT_EQ(folder_files(watched_), (Files{{"IMG_0003.JPG", "jpg"},
                                           {"IMG_0005-1.CR3", "raw"},
                                           {"IMG_0005.XMP", "someone else's sidecar"}}));
  // A refused file stays where it was.
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(bad));
}

TEST_F(DeliverTest, TwoProcessesDeliveringToOneNameBothKeepTheirFiles) {
  constexpr int kFiles = 100;
  std::set<std::string> expected;
  std::vector<fs::path> staged[2];
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < kFiles; ++i) {
      const std::string content = std::to_string(k) + "-" + std::to_string(i);
      // All the files share one name, so each needs its own folder: the tenth of the second
      // process is 1/9/IMG_0001.JPG and holds "1-9".
      staged[k].push_back(sandbox_.write_file(
          staging_ / std::to_string(k) / std::to_string(i) / "IMG_0001.JPG", content));
      expected.insert(content);
    }
  }
  // Both plan the same names (IMG_0001.JPG, IMG_0001-1.JPG, ...) before either moves.
  int gate[2];
  // Nothing is ever written to this pipe. A child's read returns only when the last write end is
  // closed, which releases both children together.
  ASSERT_EQ(::pipe(gate), 0);
  pid_t children[2];
  for (int k = 0; k < 2; ++k) {
    children[k] = ::fork();
    ASSERT_GE(children[k], 0);
    // The child must close its own copy of the write end first, or its read would never see the
    // end of the pipe.
    if (children[k] == 0) {
      ::close(gate[1]);
      char c;
      while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      // Exit status 0 means all 100 files got a name, 1 that some did not, and 2 that delivery
      // threw. Leaving through `_exit` keeps the child from running the fixture's destructors or
      // further tests.
      int status = 0;
      try {
        const std::string journal = "deliver-test-" + std::to_string(k);
        status = deliver(guard_, ctx_, staged[k], watched_, journal).names.size() == kFiles ? 0 : 1;
      } catch (const std::exception&) {
        status = 2;
      }
      ::_exit(status);
    }
  }
  ::close(gate[0]);
  ::close(gate[1]);  // both children start now
  // Both children must have ended before the folder is read.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::set<std::string> found;
  const Files arrived = folder_files(watched_);
  for (const auto& [name, content] : arrived) found.insert(content);
  // The count must be 200, which catches content that arrived twice under different names; the set
  // catches content that was lost or overwritten.
  EXPECT_EQ(arrived.size(), expected.size());
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace sorvane
