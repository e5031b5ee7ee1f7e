/*
 * Checks how photos on a camera card are found, ordered, counted against the ledger, and how the
 * card itself is chosen. The tests build real files and links in a temporary folder, and
 * volumes_root points into it, so cards mounted on the machine play no part. Scans are sorted
 * before they are compared, since a folder lists its entries in no fixed order. The summaries join
 * a scan with the ledger through the name|size|time key, which is why the helpers control size and
 * modification time exactly.
 */
#include "cards/cards.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cards/card_ledger.hpp"
#include "foundation/error.hpp"
#include "foundation/run_context.hpp"

namespace sorvane {
namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "cards-test-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

  // Size and modification time are parameters because both go into card_import_key: 25 bytes at
  // time 900 gives "IMG_0001.CR3|25|900".
  fs::path file(const fs::path& rel, size_t bytes = 1, int64_t mtime = 1000) const {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(bytes, 'x');
    // Set after the stream has closed, since writing would move the modification time again. The
    // first entry is the access time, the second the modification time.
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    return p;
  }
  void write(const fs::path& rel, const std::string& text) const {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

 private:
  fs::path root_;
};

// Cuts off the random temporary prefix so that expected lists can be literals. It works on the
// path text alone and follows no links.
std::vector<std::string> relative_paths(const std::vector<CardFile>& files, const fs::path& base) {
  std::vector<std::string> out;
  for (const CardFile& f : files) out.push_back(f.path.lexically_relative(base).string());
  return out;
}

TEST(ScanCard, FindsMediaEverywhereButHiddenAndLinked) {
  TempDir t;
  fs::path card = t.root() / "CARD";
  t.file("CARD/DCIM/100CANON/IMG_2.JPG");
  t.file("CARD/DCIM/100CANON/IMG_10.JPG");
  t.file("CARD/DCIM/100CANON/IMG_1.JPG");
  t.file("CARD/DCIM/100CANON/notes.txt");
  // macOS keeps such "._" companions on volumes that can't store its extra attributes; the
  // extension looks like a photo, but the leading dot hides it.
  t.file("CARD/DCIM/100CANON/._IMG_0001.JPG");
  t.file("CARD/.Trashes/501/IMG_9.JPG");
  t.file("CARD/.Spotlight-V100/IMG_8.CR2");
  t.file("CARD/PRIVATE/M4ROOT/CLIP/C0001.MP4");
  t.file("elsewhere/IMG_7.JPG");
  // The same outside photo is offered through a linked folder and a linked file; neither may lead
  // the scan off the card.
  fs::create_directory_symlink(t.root() / "elsewhere", card / "DCIM" / "LINKED");
  fs::create_symlink(t.root() / "elsewhere" / "IMG_7.JPG", card / "DCIM" / "IMG_7.JPG");
  fs::create_directories(card / "DCIM" / "IMG_6.JPG");  // a folder with a photo's name

  std::vector<CardFile> files;
  scan_card(card, files);
  sort_scan(files);
  // '.' sorts before '0', so IMG_1.JPG precedes IMG_10.JPG, and '1' before '2' puts IMG_10 ahead
  // of IMG_2.
  EXPECT_EQ(relative_paths(files, card),
            (std::vector<std::string>{"DCIM/100CANON/IMG_1.JPG", "DCIM/100CANON/IMG_10.JPG",
                                      "DCIM/100CANON/IMG_2.JPG", "PRIVATE/M4ROOT/CLIP/C0001.MP4"}));
  EXPECT_EQ(files.back().kind, FileKind::Video);
  EXPECT_EQ(files.back().name, "C0001.MP4");
}

TEST(ScanCard, RecordsSizeTimeAndValidName) {
  TempDir t;
  t.file("C/DCIM/IMG_0001.CR3", 25, 900);
  // A day before 1970; the key below holds 0 for it, not a negative number.
  t.file("C/DCIM/OLD.JPG", 3, -86400);
  // A lone E9 byte isn't valid UTF-8. The name gets U+FFFD in its place, while the path keeps the
  // raw byte, without which the file could not be opened.
  t.file("C/DCIM/caf\xE9.jpg", 4, 5);
  std::vector<CardFile> files;
  scan_card(t.root() / "C", files);
  sort_scan(files);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(card_import_key(files[0]), "IMG_0001.CR3|25|900");
  EXPECT_EQ(card_import_key(files[1]), "OLD.JPG|3|0");
  EXPECT_EQ(files[2].name, "caf\xEF\xBF\xBD.jpg");
  EXPECT_EQ(files[2].path.filename().native(), "caf\xE9.jpg");
  EXPECT_EQ(card_import_key(files[2]), "caf\xEF\xBF\xBD.jpg|4|5");
}

TEST(ScanCard, MissingFolderGivesNothing) {
  std::vector<CardFile> files;
  scan_card("/nonexistent/card", files);
  EXPECT_TRUE(files.empty());
}

// Comparison goes component by component: "A/B" precedes "A.B/C" because "A" is a prefix of "A.B".
// Comparing whole strings would reverse them, as '.' (2E) is below '/' (2F).
TEST(SortScan, ComparesComponentsAsBytes) {
  struct Case {
    const char* a;
    const char* b;
  };
  // Each pair in ascending order.
  const Case cases[] = {
      {"A/B", "A.B/C"},       {"D/IMG_1.JPG", "D/IMG_10.JPG"}, {"D/IMG_10.JPG", "D/IMG_2.JPG"},
      {"D/Z.JPG", "D/a.JPG"}, {"D/z.JPG", "D/\xC3\xA9.JPG"},   {"D", "D/a"},
      {"/c/A/B", "/c/A.B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_TRUE(path_bytes_less(c.a, c.b));
    // Sorting needs a strict order, so the reversed pair must not also be less.
    EXPECT_FALSE(path_bytes_less(c.b, c.a));
  }
  // Doubled and trailing slashes add no component, so neither side is less than the other.
  for (const auto& [a, b] : {std::pair{"D//a", "D/a"}, {"D/a/", "D/a"}, {"/", "//"}}) {
    SCOPED_TRACE(std::string(a) + " = " + b);
    EXPECT_FALSE(path_bytes_less(a, b));
    EXPECT_FALSE(path_bytes_less(b, a));
  }
}

// The support folder is named but not created, which lets a test check that a summary without a
// ledger leaves it absent.
class CardsWithContext : public ::testing::Test {
 protected:
  CardsWithContext() {
    context.support_dir = t.root() / "support";
    context.volumes_root = t.root() / "Volumes";
    fs::create_directories(context.volumes_root);
  }
  // An empty DCIM folder is enough for a folder under volumes_root to count as a card.
  fs::path card(const std::string& name) const {
    fs::path p = context.volumes_root / name;
    fs::create_directories(p / "DCIM");
    return p;
  }
  TempDir t;
  RunContext context;
};

TEST_F(CardsWithContext, SummaryCountsKindsAndNewFiles) {
  card("EOS");
  for (const char* name :
       {"A.CR2", "B.NEF", "C.ARW", "D.DNG", "E.dng", "F.HEIC", "G.PNG", "H.MOV", "I.xmp"})
    t.file(fs::path("Volumes/EOS/DCIM/100") / name, 10, 50);
  // The same name, size and time in another folder is the same file for the ledger.
  t.file("Volumes/EOS/DCIM/101/A.CR2", 10, 50);
  // One row covers both copies of A.CR2, whose keys are equal: 9 files less 2 leaves 7 new, and 90
  // bytes less 20 leaves 70.
  t.write("support/ledgers/card-imports.json",
          R"({"A.CR2|10|50": {"imported_at": "2024-01-01 10:00:00", "card": "EOS",)"
          R"( "size": 10, "sent_to_lightroom": true}})");
  // The hidden file brings the DCIM folder into being without adding to the count.
  t.file("Volumes/EMPTY/DCIM/.keep");

  std::vector<CardSummary> cards = card_summaries(context);
  ASSERT_EQ(cards.size(), 2u);
  const CardSummary& empty = cards[0];
  EXPECT_EQ(empty.name, "EMPTY");
  EXPECT_EQ(empty.files, 0u);
  EXPECT_EQ(empty.size, "0 bytes");
  const CardSummary& eos = cards[1];
  EXPECT_EQ(eos.name, "EOS");
  EXPECT_EQ(eos.path, context.volumes_root / "EOS");
  EXPECT_EQ(eos.files, 9u);
  // Five raw names in folder 100, upper and lower case alike, plus the second A.CR2 in folder 101.
  // I.xmp is in no count, so the kinds add up to 9: 6 + 1 + 1 + 1.
  EXPECT_EQ(eos.raw, 6u);
  EXPECT_EQ(eos.jpeg, 1u);
  EXPECT_EQ(eos.other_photos, 1u);
  EXPECT_EQ(eos.video, 1u);
  EXPECT_EQ(eos.bytes, 90u);
  EXPECT_EQ(eos.size, "90 bytes");
  EXPECT_EQ(eos.new_files, 7u);
  EXPECT_EQ(eos.new_bytes, 70u);

  // ordered_json keeps insertion order, so the key sequence is part of what is checked.
  ordered_json doc = cards_json({eos});
  std::vector<std::string> keys;
  for (const auto& item : doc.at(0).items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "files", "raw", "jpeg", "other_photos",
                                            "video", "bytes", "size", "new_files", "new_bytes"}));
  EXPECT_EQ(doc.at(0).at("path"), (context.volumes_root / "EOS").string());
  EXPECT_EQ(doc.at(0).at("new_bytes"), 70);
}

TEST_F(CardsWithContext, NoCardAndNoLedger) {
  EXPECT_TRUE(card_summaries(context).empty());
  EXPECT_EQ(cards_json({}).dump(), "[]");
  EXPECT_FALSE(fs::exists(context.support_dir));
}

// Taking a damaged ledger for an empty one would count photos already sent as new, so the
// summaries fail instead.
TEST_F(CardsWithContext, DamagedLedgerFailsTheSummaries) {
  card("EOS");
  t.write("support/ledgers/card-imports.json", "[]");
  EXPECT_THROW(card_summaries(context), Error);
}

TEST_F(CardsWithContext, FindCardByPath) {
  fs::path eos = card("EOS");
  card("NIKON");
  fs::create_directory_symlink(eos, t.root() / "link-to-eos");
  struct Case {
    const char* name;
    fs::path given;
    std::optional<fs::path> found;  // nullopt: fails, the message starting with `given`
  };
  // Different spellings of the card's root resolve to the path as listed under volumes_root. A
  // folder within the card is refused, not traced up to its card.
  const Case cases[] = {
      {"as listed", eos, eos},
      {"trailing slash", eos.string() + "/", eos},
      {"dot dot", eos / "DCIM" / "..", eos},
      {"symbolic link", t.root() / "link-to-eos", eos},
      {"inside the card", eos / "DCIM", std::nullopt},
      {"not under the volumes root", t.root(), std::nullopt},
      {"missing", context.volumes_root / "GONE", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.found) {
      EXPECT_EQ(find_card(context.volumes_root, c.given), *c.found);
      continue;
    }
    try {
      find_card(context.volumes_root, c.given);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The message repeats the path as it was given, not a resolved form.
      EXPECT_EQ(e.one_line(),
                c.given.string() + " isn't a mounted camera card (no DCIM folder found).");
    }
  }
}

TEST_F(CardsWithContext, FindCardWithoutPath) {
  // Folds result and failure into one string, so the same call can be compared with no card, one
  // card and two; the prefix keeps an error from passing for a path.
  const auto message = [&] {
    try {
      return find_card(context.volumes_root, std::nullopt).string();
    } catch (const Error& e) {
      return std::string("error: ") + e.one_line();
    }
  };
  EXPECT_EQ(message(),
            "error: No camera card found. Insert the card (or connect the camera) and wait for "
            "it to appear in Finder.");
  fs::path b = card("B");
  EXPECT_EQ(message(), b.string());
  // Created after B yet named first in the message, so the order doesn't depend on creation.
  fs::path a = card("A");
  EXPECT_EQ(message(), "error: More than one camera card is inserted (" + a.string() + ", " +
                           b.string() + "). Choose one with --card.");
}

// A trailing slash is skipped, invalid bytes become U+FFFD, and the root, which has no ordinary
// component, gives an empty name.
TEST(CardName, LastOrdinaryComponent) {
  EXPECT_EQ(card_name("/Volumes/EOS_DIGITAL"), "EOS_DIGITAL");
  EXPECT_EQ(card_name("/Volumes/EOS/"), "EOS");
  EXPECT_EQ(card_name("/Volumes/\xFF"), "\xEF\xBF\xBD");
  EXPECT_EQ(card_name("/"), "");
}

}  // namespace
}  // namespace sorvane
