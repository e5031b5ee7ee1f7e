// Faults tested for real: a send killed in the middle of a batch, two sends racing for
// the same names, and a watched folder on another file system.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "background.hpp"
#include "other_file_system.hpp"
#include "send_files_support.hpp"

namespace {

using namespace sendtest;


// Meant for folders that another process is changing: an error ends the count and gives what was
// found so far, and a missing folder counts as 0.
size_t count_entries(const fs::path& folder) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

// Exactly `size` bytes that name their source, so a lost, cut or swapped file can be recognised.
// numbered_content("k", 27, 16384) is "k-27-" followed by b's, since 27 % 26 is 1.
std::string numbered_content(const std::string& tag, int i, size_t size) {
  std::string s = tag + "-" + std::to_string(i) + "-";
  s.resize(size, static_cast<char>('a' + i % 26));
  return s;
}

// Polls a running send until it is inside its second batch, kills it, and then checks three
// things: arrived files are whole, the sources are untouched, and the staging folder left behind
// goes only once it is old enough.
TEST(SendFilesFaults, KilledMidBatchLeavesOnlyWholeFilesAndItsStagingIsSweptAnHourLater) {
  testkit::Sandbox sb;
  const fs::path watched = sb.root() / "Auto Import";
  fs::create_directories(watched);
  standard_setup(sb, watched);
  const fs::path shoot = sb.root() / "Shoot";
  Files sources;
  // A first batch of 100 small files, then a second of 30 large ones to be caught in.
  for (int i = 0; i < 130; ++i) {
    const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
    // The first 100 files are 16 KiB each, the last 30 are 4 MiB each. The 120 MiB of the second
    // batch make it last long enough for the polling loop to hit it.
    sources[name] = numbered_content("k", i, i < 100 ? 16 << 10 : 4 << 20);
  }
  write_tree(sb, shoot, sources);

  testkit::BackgroundRun run(sb, {"--json", "send-files", shoot.string()}, "killed");
  ASSERT_TRUE(run.started());
  const fs::path staging = sb.support_dir() / "staging";
  bool caught = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (run.running() && std::chrono::steady_clock::now() < deadline) {
    // 100 arrived files mean that the first batch is through. Two or more entries in the only
    // staging folder then show that the second is under way.
    if (count_entries(watched) >= 100) {
      const auto folders = staging_subfolders(sb);
      if (folders.size() == 1 && count_entries(folders[0]) >= 2) {
        // SIGKILL can't be caught, so the send has no chance to tidy up, and its staging folder
        // stays for the sweep below.
        run.kill_hard();
        caught = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_TRUE(caught) << "the send ended before it could be killed mid-batch: " << run.err();
  EXPECT_EQ(run.wait(), -SIGKILL);

  const Files arrived = tree(watched);
  EXPECT_GE(arrived.size(), 100u);
  for (const auto& [name, content] : arrived) {
    ASSERT_TRUE(sources.contains(name)) << name;
    // Compared inside EXPECT_TRUE so that a failure prints the name and not megabytes of content.
    EXPECT_TRUE(content == sources.at(name)) << "incomplete file in the watched folder: " << name;
  }
  EXPECT_EQ(tree(shoot), sources);
  const auto left = staging_subfolders(sb);
  ASSERT_EQ(left.size(), 1u);

  const fs::path one = sb.write_file("Other/IMG_1.JPG", "one");
  // Not an hour old yet: the next run leaves it alone.
  testkit::RunResult r = sb.run({"--json", "send-files", "--dry-run", one.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(left[0]));
  // 3700 seconds is just past the hour of 3600, so the test needn't wait.
  const struct timeval old[2] = {{::time(nullptr) - 3700, 0}, {::time(nullptr) - 3700, 0}};
  ASSERT_EQ(::utimes(left[0].c_str(), old), 0);
  r = sb.run({"--json", "send-files", one.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_TRUE(staging_subfolders(sb).empty());
}

// Both sends bring the same 150 JPG names and the same RAW with its sidecar, so every name is
// contested.
TEST(SendFilesFaults, TwoSendsOfTheSameNamesAtOnceBothArriveWholeUnderDistinctNames) {
  testkit::Sandbox sb;
  const fs::path watched = sb.root() / "Auto Import";
  fs::create_directories(watched);
  standard_setup(sb, watched);
  // A multiset keeps count, so a file that arrived twice would show up as well as one that is
  // missing.
  std::multiset<std::string> expected;
  for (const char* tag : {"A", "B"}) {
    Files files;
    for (int i = 0; i < 150; ++i) {
      const std::string content = numbered_content(tag, i, 32 << 10);
      files["IMG_" + std::to_string(1000 + i) + ".JPG"] = content;
      expected.insert(content);
    }
    files["RAW_0001.CR2"] = numbered_content(tag, 999, 1000);
    files["RAW_0001.xmp"] = std::string("sidecar of ") + tag;
    expected.insert(files["RAW_0001.CR2"]);
    expected.insert(files["RAW_0001.xmp"]);
    write_tree(sb, sb.root() / tag, files);
  }
  testkit::BackgroundRun a(sb, {"--json", "send-files", (sb.root() / "A").string()}, "a");
  // Started before the first is waited for, so that the two can overlap.
  testkit::BackgroundRun b(sb, {"--json", "send-files", (sb.root() / "B").string()}, "b");
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_EQ(a.wait(), 0) << a.out() << a.err();
  ASSERT_EQ(b.wait(), 0) << b.out() << b.err();

  const Files arrived = tree(watched);
  std::multiset<std::string> contents;
  for (const auto& [name, content] : arrived) contents.insert(content);
  // Each send brings 150 JPGs, one RAW and one sidecar: 2 x 152 = 304.
  EXPECT_EQ(arrived.size(), 304u);
  EXPECT_TRUE(contents == expected) << "a file was lost, cut short or overwritten";

  std::set<std::string> delivered;
  for (testkit::BackgroundRun* run : {&a, &b}) {
    const auto doc = nlohmann::ordered_json::parse(run->out());
    // Sidecars travel with their RAW and aren't counted, so 150 JPGs and one RAW make 151.
    EXPECT_EQ(doc["sent"], 151);
    for (const auto& path : doc["delivered"]) delivered.insert(path.get<std::string>());
  }
  // Fewer than 2 x 151 = 302 distinct paths would mean that both sends claimed the same name.
  EXPECT_EQ(delivered.size(), 302u);
  // Each RAW arrived beside its own sidecar.
  for (const auto& [name, content] : arrived) {
    if (!name.ends_with(".CR2")) continue;
    // Cuts off "CR2" but keeps the dot, so RAW_0001-1.CR2 gives RAW_0001-1.xmp.
    const std::string side = name.substr(0, name.size() - 3) + "xmp";
    ASSERT_TRUE(arrived.contains(side)) << name;
    // The RAW's content begins with its tag, A or B, which tells whose sidecar has to lie beside
    // it.
    EXPECT_EQ(arrived.at(side), "sidecar of " + content.substr(0, 1));
  }
}

// A rename can't cross file systems, so the files have to be copied over, with the same results
// for names, sidecars and sources.
TEST(SendFilesFaults, AWatchedFolderOnAnotherFileSystemIsFilledByCopying) {
  testkit::Sandbox sb;
  const testkit::OtherFileSystemFolder other(sb.root());
  if (other.path().empty()) GTEST_SKIP() << "no /dev/shm on a file system of its own";
  const fs::path watched = other.path() / "Auto Import";
  standard_setup(sb, watched);

  const fs::path shoot = sb.root() / "Shoot";
  const Files sources = write_tree(sb, shoot,
                                   {{"IMG_1.CR2", numbered_content("r", 1, 3 << 20)},
                                    {"IMG_1.xmp", "side"},
                                    {"IMG_2.JPG", numbered_content("j", 2, 1 << 20)}});
  // Takes one name in advance: the sent IMG_2.JPG must arrive as IMG_2-1.JPG and leave this file
  // as it is.
  sb.write_file(watched / "IMG_2.JPG", "already here");
  const testkit::RunResult r = sb.run({"--json", "send-files", shoot.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(tree(watched), (Files{{"IMG_1.CR2", sources.at("IMG_1.CR2")},
                                  {"IMG_1.xmp", "side"},
                                  {"IMG_2.JPG", "already here"},
                                  {"IMG_2-1.JPG", sources.at("IMG_2.JPG")}}));
  // The RAW and the JPG; the sidecar isn't counted.
  EXPECT_EQ(r.doc()["sent"], 2);
  EXPECT_EQ(tree(shoot), sources);
  EXPECT_TRUE(staging_subfolders(sb).empty());
}

}  // namespace
