// import-card's backup on the cards that broke it: many photos of one name on one day,
// a rerun after the helper was killed in the middle, and a card used for a year under the
// descriptor limits a Mac starts programs with.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstring>
#include <map>
#include <set>

#include "background.hpp"
#include "fingerprint.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::read_all;
using testkit::Sandbox;
using testkit::tree_fingerprint;

constexpr time_t kShotAt = 1714521600;  // 2024-05-01 00:00 UTC
constexpr time_t kDay = 86400;

// Bytes that differ from file to file, all of one size.
std::string photo_bytes(int seed, size_t size) {
  std::string s(size, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ULL * static_cast<uint64_t>(seed + 1);
  for (size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&s[i], &x, std::min<size_t>(8, size - i));
  }
  return s;
}

// The bytes of every regular file under `folder`, by path relative to it, hidden
// temporaries left out.
std::map<std::string, std::string> copies_under(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().filename().native()[0] == '.') continue;
    out[it->path().lexically_relative(folder)] = read_all(it->path());
  }
  return out;
}

class BackupRerun : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = sb_.make_card("EOS_DIGITAL");
    watched_ = sb_.root() / "Watched";
    backup_ = sb_.root() / "Backup";
    fs::create_directories(watched_);
    sb_.set_fixture("df", json::array({{{"args", {"-Pk", "*"}},
                                        {"stdout",
                                         "Filesystem 1024-blocks Used Available Capacity Mounted "
                                         "on\n/dev/disk3s1 999999999999 1 900000000 1% /\n"}}}));
    sb_.write_file(sb_.support_dir() / "settings.json",
                   json{{"watched_folder", watched_.native()}}.dump());
  }

  void add_photo(const std::string& rel, const std::string& bytes, time_t when) {
    const fs::path p = sb_.write_file(card_ / "DCIM" / rel, bytes);
    const struct timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(p.c_str(), tv), 0);
    photos_.insert(bytes);
  }

  std::vector<std::string> args(std::vector<std::string> extra) {
    std::vector<std::string> all = {"--json", "import-card", "--backup", backup_.native()};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  // Each photo of the card once among the files under `folder`.
  void expect_each_photo_once(const fs::path& folder) {
    std::multiset<std::string> found;
    for (const auto& [rel, bytes] : copies_under(folder)) found.insert(bytes);
    EXPECT_EQ(found.size(), photos_.size());
    for (const std::string& photo : photos_) EXPECT_EQ(found.count(photo), 1u);
  }

  Sandbox sb_;
  fs::path card_, watched_, backup_;
  std::set<std::string> photos_;
};

TEST_F(BackupRerun, SameNamedPhotosOfOneDayKeepOneBackupEachAfterAKillAndReruns) {
  // The counter wrapped ten times in a day: eleven IMG_0001.CR3 of one size.
  for (int folder = 0; folder < 11; ++folder)
    add_photo(std::to_string(100 + folder) + "CANON/IMG_0001.CR3", photo_bytes(folder, 6 << 20),
              kShotAt);
  const std::string card_before = tree_fingerprint(card_);
  const std::vector<std::string> backup_only = {"--no-send", "--filter", "all"};

  {
    std::vector<std::string> progress = args(backup_only);
    progress.push_back("--progress");
    testkit::BackgroundRun run(sb_, progress, "killed");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for_line("(7 of 11)")) << run.err();
    run.kill_hard();
    ASSERT_EQ(run.wait(), -SIGKILL) << "the backup ended before it was killed";
  }
  const size_t before_rerun = copies_under(backup_).size();
  EXPECT_GT(before_rerun, 0u);
  EXPECT_LT(before_rerun, 11u);

  const auto rerun = sb_.run(args(backup_only));
  ASSERT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
  EXPECT_EQ(rerun.doc()["backup_already_there"], before_rerun) << rerun.out;
  EXPECT_EQ(rerun.doc()["safe_to_format"], true) << rerun.out;
  expect_each_photo_once(backup_);

  std::vector<std::string> all_files = backup_only;
  all_files.push_back("--all-files");
  const auto again = sb_.run(args(all_files));
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(again.doc()["backed_up"], 0) << again.out;
  EXPECT_EQ(again.doc()["backup_already_there"], 11) << again.out;
  expect_each_photo_once(backup_);
  EXPECT_EQ(tree_fingerprint(card_), card_before);
}

TEST_F(BackupRerun, ACardUsedForAYearImportsUnderTheDescriptorLimitOfAMac) {
  // One photo a day for 400 days, each in a dated folder of its own.
  for (int day = 0; day < 400; ++day)
    add_photo("100CANON/IMG_" + std::to_string(1000 + day) + ".CR3", photo_bytes(day, 1024),
              kShotAt + day * kDay);
  const std::string card_before = tree_fingerprint(card_);
  struct Case {
    const char* name;
    int limit;
    bool whole;  // else: a clear error, and nothing written
  };
  const Case cases[] = {
      {"the Mac's default", 256, true},
      {"a quarter of it", 64, true},
      {"too few to copy", 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backup_);
    fs::remove_all(watched_);
    fs::create_directories(watched_);
    fs::remove(sb_.support_dir() / "ledgers" / "card-imports.json");
    std::vector<std::string> under_limit = {"-c", "ulimit -n \"$1\" && shift && exec \"$@\"",
                                            "sh", std::to_string(c.limit),
                                            testkit::sorvane_binary().native()};
    for (const std::string& a : args({})) under_limit.push_back(a);
    const auto r = sb_.run_program("/bin/sh", under_limit);
    EXPECT_EQ(tree_fingerprint(card_), card_before);
    if (c.whole) {
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(r.doc()["backed_up"], 400);
      EXPECT_EQ(r.doc()["sent"], 400);
      EXPECT_EQ(r.doc()["safe_to_format"], true);
      expect_each_photo_once(backup_);
      expect_each_photo_once(watched_);
      continue;
    }
    // Refused before anything is written.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.doc()["error"],
              "This import needs at least 28 files open at once, and only 12 are allowed (ulimit "
              "-n). Raise the limit and try again.");
    EXPECT_FALSE(fs::exists(backup_));
    EXPECT_TRUE(fs::is_empty(watched_));
    EXPECT_FALSE(fs::exists(sb_.support_dir() / "ledgers" / "card-imports.json"));
    // With the limit back, the rerun completes the card, each photo once in each place.
    const auto rerun = sb_.run(args({}));
    ASSERT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
    EXPECT_EQ(rerun.doc()["safe_to_format"], true);
    expect_each_photo_once(backup_);
    expect_each_photo_once(watched_);
  }
}

}  // namespace
