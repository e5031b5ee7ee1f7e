// End to end: the halves of a RAW+JPEG pair arrive in the watched folder under one stem,
// whichever command sends them, when names there (or of the same batch) are taken.
// Lightroom pairs files by their base name, so a split pair stacks the wrong photos.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "send_files_support.hpp"

namespace {

using namespace sendtest;
using nlohmann::json;

// Sends RAW and JPEG halves through three commands in turn and checks the names they get in the
// watched folder. One table supplies what already waits there, what is sent and what the folder
// must hold afterwards. send() lays the same card-like paths out in the form the chosen command
// reads, so one expectation serves all the commands a case lists. The cases share one sandbox, so
// leftovers of a run have to be cleared before the next.
enum class Command { SendFiles, ImportCard, SendPhotos };

class PairsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watched_ = sb_.root() / "Auto Import";
    standard_setup(sb_, watched_);
    // Names the same folder that standard_setup gave Lightroom, so the setting and Lightroom's own
    // preference agree.
    write_settings(sb_, {{"watched_folder", watched_.native()}});
  }

  // Puts `files` (paths as on a card: "100CANON/IMG_0001.CR2") where the command reads
  // them, and runs it.
  testkit::RunResult send(Command command, const Files& files) const {
    switch (command) {
      case Command::SendFiles: {
        const fs::path shoot = sb_.root() / "Shoot";
        // The shoot of the case before would otherwise be sent again along with this one.
        fs::remove_all(shoot);
        write_tree(sb_, shoot, files);
        return sb_.run({"--json", "send-files", (shoot / "DCIM").string()});
      }
      case Command::ImportCard: {
        const fs::path card = sb_.make_card("EOS_DIGITAL");
        fs::remove_all(card / "DCIM");
        // Records of earlier imports go too, so a run can't be influenced by what the previous
        // cases brought in.
        fs::remove_all(sb_.support_dir() / "ledgers");
        write_tree(sb_, card, files);
        return sb_.run({"--json", "import-card", "--no-backup", "--filter", "all"});
      }
      case Command::SendPhotos: {
        // Each folder of the card is one photo in Photos, exported as its originals.
        json selection = json::array(), library = json::object();
        std::map<std::string, json> originals;
        // The map is sorted by path, so a folder's files arrive here in name order: for
        // 100CANON/IMG_0001 the CR2 is appended before the JPG.
        for (const auto& [path, content] : files) {
          const fs::path p(path);
          originals[p.parent_path().string()].push_back(
              {{"name", p.filename().string()}, {"text", content}});
        }
        // Folders come out sorted as well, which puts 100CANON's photo ahead of 101CANON's in the
        // selection. The cases about a file that "comes first" depend on that order.
        for (const auto& [folder, exported] : originals) {
          // The photo's own filename is that of its first original, so for a RAW+JPEG pair it is
          // the RAW's.
          selection.push_back({{"id", folder}, {"filename", exported[0]["name"]}});
          library[folder] = {{"originals", exported}};
        }
        sb_.write_file(sb_.fixtures_dir() / "photos.json",
                       json{{"selection", selection}, {"library", library}}.dump(2));
        fs::remove_all(sb_.support_dir() / "ledgers");
        return sb_.run({"--json", "send-photos", "--no-metadata", "--resend"});
      }
    }
    return {};
  }

  testkit::Sandbox sb_;
  fs::path watched_;
};

TEST_F(PairsTest, ThePairTakesTheFirstStemFreeForAllItsNames) {
  struct Case {
    const char* name;
    std::vector<Command> commands;
    Files waiting;  // already in the watched folder
    Files sent;
    Files arrived;  // the watched folder afterwards
  };
  const std::vector<Command> all = {Command::SendFiles, Command::ImportCard, Command::SendPhotos};
  // A stem counts as free only if no name of the pair, sidecar included, is taken, whatever the
  // letter case. Third case: plain IMG_0003 fails on the .heic, -1 on the .CR2, -2 on the .XMP, so
  // both halves get -3.
  const Case cases[] = {
      {"an earlier card's JPEG still waits under the stem",
       all,
       {{"IMG_0001.JPG", "card A"}},
       {{"DCIM/100CANON/IMG_0001.CR2", "B raw"}, {"DCIM/100CANON/IMG_0001.JPG", "B jpeg"}},
       {{"IMG_0001.JPG", "card A"}, {"IMG_0001-1.CR2", "B raw"}, {"IMG_0001-1.JPG", "B jpeg"}}},
      {"the RAW's sidecar name is taken",
       all,
       {{"IMG_0002.xmp", "someone's sidecar"}},
       {{"DCIM/100CANON/IMG_0002.CR2", "raw"}, {"DCIM/100CANON/IMG_0002.JPG", "jpeg"}},
       {{"IMG_0002.xmp", "someone's sidecar"}, {"IMG_0002-1.CR2", "raw"},
        {"IMG_0002-1.JPG", "jpeg"}}},
      {"each of the pair's names is taken at one stem",
       all,
       {{"img_0003.heic", "a"}, {"IMG_0003-1.CR2", "b"}, {"IMG_0003-2.XMP", "c"}},
       {{"DCIM/100CANON/IMG_0003.CR2", "raw"}, {"DCIM/100CANON/img_0003.heic", "heic"}},
       {{"img_0003.heic", "a"}, {"IMG_0003-1.CR2", "b"}, {"IMG_0003-2.XMP", "c"},
        {"IMG_0003-3.CR2", "raw"}, {"img_0003-3.heic", "heic"}}},
      {"a lone JPEG of another folder comes first in the same batch",
       all,
       {},
       {{"DCIM/100CANON/IMG_0004.JPG", "100 jpeg"},
        {"DCIM/101CANON/IMG_0004.CR2", "101 raw"},
        {"DCIM/101CANON/IMG_0004.JPG", "101 jpeg"}},
       {{"IMG_0004.JPG", "100 jpeg"}, {"IMG_0004-1.CR2", "101 raw"},
        {"IMG_0004-1.JPG", "101 jpeg"}}},
      {"a lone RAW of another folder comes first in the same batch",
       {Command::SendFiles, Command::ImportCard},
       {},
       {{"DCIM/100CANON/IMG_0005.CR2", "100 raw"},
        {"DCIM/101CANON/IMG_0005.DNG", "101 dng"},
        {"DCIM/101CANON/IMG_0005.JPG", "101 jpeg"}},
       {{"IMG_0005.CR2", "100 raw"}, {"IMG_0005-1.DNG", "101 dng"},
        {"IMG_0005-1.JPG", "101 jpeg"}}},
  };
  // Indexed by the value of Command, so the order must follow the enumerators.
  const char* command_names[] = {"send-files", "import-card", "send-photos"};
  for (const Case& c : cases) {
    for (Command command : c.commands) {
      SCOPED_TRACE(std::string(c.name) + ", " + command_names[static_cast<int>(command)]);
      fs::remove_all(watched_);
      fs::create_directories(watched_);
      write_tree(sb_, watched_, c.waiting);
      const testkit::RunResult r = send(command, c.sent);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      // Comparing the whole folder also proves that the waiting files kept their content and that
      // nothing extra arrived.
      EXPECT_EQ(tree(watched_), c.arrived) << r.out;
    }
  }
}

}  // namespace
