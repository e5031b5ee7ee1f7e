/*
 * These tests run the program in a sandbox to check how `cards` counts a card's files against the
 * record of earlier sends, and which volume `eject` hands to diskutil. A test lays out a card
 * under the volumes root, scripts diskutil's answer when ejecting is involved, runs the command,
 * then compares output, exit code, recorded calls and log. Fixtures must be in place before the
 * run. The file sizes written by fill_eos feed the expected totals, so changing one means changing
 * the expected text in several tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "foundation/platform.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// An ofstream can't create missing folders and would fail here without a word, so the parents are
// made first. The temporary stream closes at the end of its statement, so the bytes are on disk
// before a command runs.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Everything a write could change below `root`: each entry's type, mode, size,
// modification time in nanoseconds, link target and bytes.
std::map<std::string, std::string> tree_state(const fs::path& root) {
  // The map is ordered by path, so two snapshots compare equal whatever order the directory walk
  // returned.
  std::map<std::string, std::string> state;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& p = it->path();
    struct stat st {};
    // lstat describes a link itself. With stat, a link would report its target's mode and time,
    // and the S_ISLNK branch would never be taken.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    std::ostringstream s;
    // Access time is left out, because reading a file, here or in the command, may change it
    // without anything being written.
    s << st.st_mode << ' ' << st.st_size << ' ' << sorvane::platform::modification_time(st).tv_sec << '.' << sorvane::platform::modification_time(st).tv_nsec;
    if (S_ISLNK(st.st_mode)) s << " -> " << fs::read_symlink(p).string();
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(p, std::ios::binary);
      // An empty file inserts no characters and sets failbit on `s`. That has no effect, since
      // nothing more is written to `s` for this entry.
      s << ' ' << in.rdbuf();
    }
    state[p.string()] = s.str();
  }
  // The walk yields only what lies below `root`, so the time of `root` itself is added by hand. It
  // changes when an entry is added or removed directly inside it.
  struct stat st {};
  ::lstat(root.c_str(), &st);
  state["."] = std::to_string(sorvane::platform::modification_time(st).tv_sec) + "." + std::to_string(sorvane::platform::modification_time(st).tv_nsec);
  return state;
}

// Four files count: 1500 + 500 + 1000 + 1 = 3001 bytes, one each of RAW, JPEG, video and other
// photo. The JPG in .Trashes and the text file in MISC must stay out of every total.
void fill_eos(const testkit::Sandbox& box) {
  fs::path eos = box.make_card("EOS_DIGITAL");
  put(eos / "DCIM/100CANON/IMG_0001.CR3", std::string(1500, 'r'));
  put(eos / "DCIM/100CANON/IMG_0001.JPG", std::string(500, 'j'));
  put(eos / "DCIM/100CANON/IMG_0002.MP4", std::string(1000, 'v'));
  put(eos / "DCIM/100CANON/IMG_0003.PNG", "p");
  put(eos / ".Trashes/IMG_0009.JPG", "x");
  put(eos / "MISC/readme.txt", "not a photo");
}

// Having no card is a normal result with exit code 0, and the JSON form is still an array, so a
// reader needs no special case.
TEST(CardsCommand, NoCard) {
  testkit::Sandbox box;
  testkit::RunResult text = box.run({"cards"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "No camera card inserted.\n");
  testkit::RunResult json = box.run({"--json", "cards"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out, "[]\n");
}

TEST(CardsCommand, OneCardAgainstTheLedger) {
  testkit::Sandbox box;
  fill_eos(box);
  fs::path eos = box.volumes_root() / "EOS_DIGITAL";
  // The ledger key is name, size and modification time in whole seconds, joined by bars. The time
  // is known only once the file exists, so it is read back from disk.
  struct stat st {};
  ASSERT_EQ(::lstat((eos / "DCIM/100CANON/IMG_0001.JPG").c_str(), &st), 0);
  box.write_file(box.support_dir() / "ledgers/card-imports.json",
                 "{\"IMG_0001.JPG|500|" + std::to_string(sorvane::platform::modification_time(st).tv_sec) +
                     "\": {\"imported_at\": \"2024-05-01 09:30:00\", \"card\": \"EOS_DIGITAL\", "
                     "\"size\": 500, \"sent_to_lightroom\": true}}");

  testkit::RunResult json = box.run({"--json", "cards"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // One of the four files is in the ledger, which leaves 3 new files and 3001 - 500 = 2501 new
  // bytes. The size is in thousands of bytes: dividing by 1024 would give 2.9 KB.
  std::string want = R"([
  {
    "name": "EOS_DIGITAL",
    "path": "@",
    "files": 4,
    "raw": 1,
    "jpeg": 1,
    "other_photos": 1,
    "video": 1,
    "bytes": 3001,
    "size": "3.0 KB",
    "new_files": 3,
    "new_bytes": 2501
  }
]
)";
  want.replace(want.find('@'), 1, eos.string());
  EXPECT_EQ(json.out, want);
  testkit::RunResult text = box.run({"cards"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  // The PNG is part of the 4 files but has no column of its own in the text form, so the three
  // kinds add up to 3.
  EXPECT_EQ(text.out, "\n  - EOS_DIGITAL (3.0 KB): 4 files, 1 RAW, 1 JPEG/HEIC, 1 video, 3 new\n");
}

TEST(CardsCommand, TwoCardsInPathOrder) {
  testkit::Sandbox box;
  fill_eos(box);
  fs::path nikon = box.make_card("NIKON D850");
  put(nikon / "DCIM/100ND850/DSC_0001.NEF", "n");
  testkit::RunResult text = box.run({"cards"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  // No ledger exists here, so all files are new.
  EXPECT_EQ(text.out,
            "\n  - EOS_DIGITAL (3.0 KB): 4 files, 1 RAW, 1 JPEG/HEIC, 1 video, 4 new"
            "\n  - NIKON D850 (1 bytes): 1 files, 1 RAW, 0 JPEG/HEIC, 0 video, 1 new\n");
  ordered_json doc = box.run({"--json", "cards"}).doc();
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[1]["path"], nikon.string());
}

TEST(CardsCommand, DamagedLedgerFails) {
  testkit::Sandbox box;
  fill_eos(box);
  // An empty ledger counts as damaged, while a missing one, as in the test above, just means
  // nothing was sent yet.
  fs::path ledger = box.write_file(box.support_dir() / "ledgers/card-imports.json", "");
  testkit::RunResult r = box.run({"cards"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("The record of earlier sends is damaged (" + ledger.string() +
                       "). Move it aside to start fresh."),
            std::string::npos)
      << r.err;
}

TEST(CardsCommand, NeverWritesTheCard) {
  testkit::Sandbox box;
  fill_eos(box);
  fs::path eos = box.volumes_root() / "EOS_DIGITAL";
  fs::create_symlink("DCIM/100CANON/IMG_0001.JPG", eos / "link.JPG");
  put(eos / "DCIM/\xFF\xFE.JPG", "odd name");
  // The snapshot has to follow the last fixture write, or the test's own changes would show up as
  // the program's.
  const auto before = tree_state(box.volumes_root());
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"cards"}, {"--json", "cards"}, {"status"}, {"--json", "status"}}) {
    box.run(args);
    SCOPED_TRACE(args.back());
    EXPECT_EQ(tree_state(box.volumes_root()), before);
  }
  // The name that is not UTF-8 is shown with U+FFFD, and the document stays valid.
  testkit::RunResult r = box.run({"--json", "cards"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The four files of fill_eos and the oddly named JPG make 5. The link lies outside DCIM and
  // isn't counted.
  EXPECT_EQ(r.doc()[0]["files"], 5);
}

TEST(EjectCommand, EjectsAMountedCard) {
  testkit::Sandbox box;
  fs::path eos = box.make_card("EOS_DIGITAL");
  box.set_fixture("diskutil", {{{"args", {"eject", "**"}}, {"stdout", "Disk ejected\n"}}});
  // The card is given with a trailing slash, yet diskutil and the log get the path without it.
  testkit::RunResult r = box.run({"--json", "eject", (eos.string() + "/")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"message\": \"EOS_DIGITAL was ejected. You can remove the card.\",\n"
            "  \"ok\": true\n}\n");
  auto calls = box.calls("diskutil");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"eject", eos.string()}));
  EXPECT_NE(box.read_file(box.log_file()).find("ejected " + eos.string()), std::string::npos);

  r = box.run({"eject", eos.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "EOS_DIGITAL was ejected. You can remove the card.\n");
}

TEST(EjectCommand, WithTwoCardsEjectsOnlyTheOneNamed) {
  testkit::Sandbox box;
  box.make_card("EOS_DIGITAL");
  fs::path nikon = box.make_card("NIKON D850");
  box.set_fixture("diskutil", {{{"args", {"eject", "**"}}, {"stdout", "Disk ejected\n"}}});
  testkit::RunResult r = box.run({"eject", nikon.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "NIKON D850 was ejected. You can remove the card.\n");
  auto calls = box.calls("diskutil");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"eject", nikon.string()}));
}

TEST(EjectCommand, BusyCardReportsDiskutilsWords) {
  testkit::Sandbox box;
  fs::path eos = box.make_card("EOS_DIGITAL");
  box.make_card("OTHER");
  box.set_fixture(
      "diskutil",
      {{{"args", {"eject", "**"}}, {"stderr", "  Volume failed to eject\n"}, {"exit", 1}}});
  testkit::RunResult r = box.run({"eject", eos.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Diskutil's leading spaces and newline are trimmed before its words go into the sentence.
  const std::string message = "Couldn't eject " + eos.string() +
                              ": Volume failed to eject. Close any app or Finder window using "
                              "the card and try again.";
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  // The handler's own line, then the program entry's line for the run's error.
  std::istringstream log(box.read_file(box.log_file()));
  int error_lines = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find("[ERROR]") != std::string::npos && line.ends_with(message)) ++error_lines;
  EXPECT_EQ(error_lines, 2) << box.read_file(box.log_file());
}

TEST(EjectCommand, RefusesWhatIsNotAMountedCard) {
  testkit::Sandbox box;
  fs::path eos = box.make_card("EOS_DIGITAL");
  // This answers whatever diskutil is asked, so the empty call list at the end shows that the
  // program refused by itself.
  box.set_fixture("diskutil", {{{"args", {"**"}}}});
  struct Case {
    const char* name;
    fs::path given;
  };
  const Case cases[] = {
      {"a folder on the internal disk", box.home()},
      {"a folder inside the card", eos / "DCIM"},
      {"a card that is gone", box.volumes_root() / "GONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::RunResult r = box.run({"eject", c.given.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.given.string() + " isn't a mounted camera card (no DCIM folder found)."),
              std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(box.calls("diskutil").empty());
  std::string log = fs::exists(box.log_file()) ? box.read_file(box.log_file()) : "";
  EXPECT_EQ(log.find("ejected"), std::string::npos);
}

TEST(EjectCommand, RelativeCardPathIsNeverAnOption) {
  testkit::Sandbox box;
  fs::path card = box.root() / "-vol" / "EOS";
  fs::create_directories(card / "DCIM");
  box.env()["VEK_VOLUMES_ROOT"] = "-vol";
  box.set_fixture("diskutil", {{{"args", {"eject", "**"}}}});
  // `env -C` changes to the sandbox root first, so both the relative volumes root and the relative
  // card path resolve from there.
  testkit::RunResult r = box.run_program(
      "/usr/bin/env",
      {"-C", box.root().string(), testkit::sorvane_binary().string(), "eject", "./-vol/EOS"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto calls = box.calls("diskutil");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].args.size(), 2u);
  // An argument starting with a dash would be read by diskutil as an option. The next check
  // resolves the path from the sandbox root to show that it still names the same card.
  EXPECT_NE(calls[0].args[1].front(), '-');
  EXPECT_EQ(fs::canonical(box.root() / calls[0].args[1]), fs::canonical(card));
}

}  // namespace
