/*
 * Pins down how the card ledger, a JSON object keyed by photo, is read, formatted and written
 * back. The fixture gives a test its own temporary support folder; tests put raw text where
 * card_ledger_path points, read it with read_card_ledger and compare entries, error messages or
 * bytes. The reader and card_ledger_text need no guard, so the RunContext and Guard are built just
 * for the last test, which writes through write_card_ledger. Fields the reader doesn't know are
 * accepted but don't survive a rewrite.
 */
#include "cards/card_ledger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/error.hpp"
#include "foundation/guard.hpp"
#include "foundation/run_context.hpp"
#include "sandbox.hpp"

namespace sorvane {
namespace {

// `support` is just a path at first: nothing creates it until a test calls write() or the ledger
// is written, so tests can check that reading leaves the disk untouched.
class LedgerTest : public ::testing::Test {
 protected:
  LedgerTest() {
    // mkdtemp replaces the X's in place, so it needs a writable string that ends in them.
    std::string pattern = (fs::temp_directory_path() / "ledger-test-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    support = root / "support";
  }
  ~LedgerTest() override {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is on file before the next read.
  void write(const std::string& text) const {
    fs::create_directories(support / "ledgers");
    std::ofstream(card_ledger_path(support), std::ios::binary) << text;
  }
  std::string read() const { return testkit::read_all(card_ledger_path(support)); }
  fs::path root, support;
};

// The fields of one valid row without their braces, so that a case can append a further field
// before ledger_with closes the row.
constexpr const char* kRow =
    R"("imported_at": "2024-05-01 09:30:00", "card": "EOS", "size": 10, "sent_to_lightroom": true)";

std::string ledger_with(const std::string& row_body) {
  return std::string(R"({"IMG_1.JPG|10|5": {)") + row_body + "}}";
}

// A missing file means no earlier sends, not an error. The path is filled in all the same, because
// write_card_ledger is handed no other destination.
TEST_F(LedgerTest, MissingFileIsEmptyAndCreatesNothing) {
  CardLedger ledger = read_card_ledger(support);
  EXPECT_TRUE(ledger.entries.empty());
  EXPECT_EQ(ledger.path, support / "ledgers" / "card-imports.json");
  EXPECT_FALSE(fs::exists(support));
}

TEST_F(LedgerTest, DamagedFilesNameTheFileAndTheFault) {
  struct Case {
    const char* name;
    std::string text;
    std::string cause;  // a part of the reader's description
  };
  const Case cases[] = {
      {"zero bytes", "", "line 1 column 1"},
      {"white space only", "  \n", "line 2"},
      {"an array", "[]", "invalid type: an array, expected a map at line 1 column 1"},
      {"row of the wrong type", R"({"k": "x"})",
       "invalid type: a string, expected struct CardImport at line 1 column 7"},
      {"missing card", ledger_with(R"("imported_at": "t", "size": 10, "sent_to_lightroom": true)"),
       "missing field `card`"},
      {"missing size", ledger_with(R"("imported_at": "t", "card": "C", "sent_to_lightroom": true)"),
       "missing field `size`"},
      {"missing imported_at", ledger_with(R"("card": "C", "size": 10, "sent_to_lightroom": true)"),
       "missing field `imported_at`"},
      {"missing sent_to_lightroom", ledger_with(R"("imported_at": "t", "card": "C", "size": 10)"),
       "missing field `sent_to_lightroom`"},
      {"negative size",
       ledger_with(R"("imported_at": "t", "card": "C", "size": -1, "sent_to_lightroom": true)"),
       "line 1"},
      {"size as text",
       ledger_with(R"("imported_at": "t", "card": "C", "size": "10", "sent_to_lightroom": true)"),
       "line 1"},
      {"field given twice", ledger_with(std::string(kRow) + R"(, "card": "X")"),
       "duplicate field `card`"},
      {"text after the document", ledger_with(kRow) + " {}", "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text);
    try {
      read_card_ledger(support);
      // Reached only when nothing was thrown; the failure isn't fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "read without error";
    } catch (const Error& e) {
      // Must be an ASSERT: the checks below index both messages, the advice first and the reader's
      // cause second.
      ASSERT_EQ(e.messages().size(), 2u) << e.one_line();
      EXPECT_EQ(e.messages()[0], "The record of earlier sends is damaged (" +
                                     card_ledger_path(support).string() +
                                     "). Move it aside to start fresh.");
      EXPECT_NE(e.messages()[1].find(c.cause), std::string::npos) << e.messages()[1];
    }
    // The advice is to move the file aside, so its bytes must still be there after the failed
    // read.
    EXPECT_EQ(read(), c.text) << "a damaged ledger is left as it is";
  }
}

TEST_F(LedgerTest, UnreadableFile) {
  // A folder can't be read as a file even when the tests run as root, which removing read
  // permission would not ensure.
  fs::create_directories(card_ledger_path(support));  // a folder in the file's place
  try {
    read_card_ledger(support);
    ADD_FAILURE() << "read without error";
  } catch (const Error& e) {
    ASSERT_EQ(e.messages().size(), 2u) << e.one_line();
    EXPECT_EQ(e.messages()[0], "Can't read " + card_ledger_path(support).string());
  }
}

TEST_F(LedgerTest, ReadsOptionalFieldsExtrasAndRepeatedKeys) {
  // A row key given twice is accepted and the later row wins whole (t3, NIKON), unlike a field
  // repeated inside one row, which is refused. An absent backup field and a null one both read as
  // nullopt.
  write(R"({
  "A.JPG|1|2": {"imported_at": "t1", "card": "EOS", "size": 1, "sent_to_lightroom": false,
                "note": {"nested": [1, 2]}},
  "B.JPG|3|4": {"imported_at": "t2", "card": "EOS", "backup_path": null,
                "backup_sha256": "ab", "size": 3, "sent_to_lightroom": true},
  "A.JPG|1|2": {"imported_at": "t3", "card": "NIKON", "backup_path": "/b/A.JPG",
                "backup_sha256": null, "size": 18446744073709551615, "sent_to_lightroom": true}
})");
  CardLedger ledger = read_card_ledger(support);
  ASSERT_EQ(ledger.entries.size(), 2u);
  const CardImport& a = ledger.entries.at("A.JPG|1|2");
  EXPECT_EQ(a.imported_at, "t3");
  EXPECT_EQ(a.card, "NIKON");
  EXPECT_EQ(a.backup_path, fs::path("/b/A.JPG"));
  EXPECT_EQ(a.backup_sha256, std::nullopt);
  // 18446744073709551615 is 2^64 - 1; a signed or floating-point step in the reader would lose it.
  EXPECT_EQ(a.size, UINT64_MAX);
  const CardImport& b = ledger.entries.at("B.JPG|3|4");
  EXPECT_EQ(b.backup_path, std::nullopt);
  EXPECT_EQ(b.backup_sha256, "ab");
  EXPECT_TRUE(b.sent_to_lightroom);
}

// Rows come out in byte order of their keys, not in insertion order: IMG_10 precedes IMG_2 because
// '1' sorts before '2'. Absent optionals are written as null, and UTF-8 stays unescaped while
// quotes are escaped.
TEST_F(LedgerTest, WrittenFormIsExact) {
  CardLedger ledger;
  EXPECT_EQ(card_ledger_text(ledger), "{}");
  ledger.entries["IMG_2.JPG|10|5"] = {.imported_at = "2024-05-01 09:30:00",
                                      .card = "EOS",
                                      .backup_path = std::nullopt,
                                      .backup_sha256 = std::nullopt,
                                      .size = 10,
                                      .sent_to_lightroom = false};
  ledger.entries["IMG_10.JPG|10|5"] = {.imported_at = "2024-05-01 09:30:01",
                                       .card = "Caf\xC3\xA9 \"1\"",
                                       .backup_path = "/b/2024-05-01/IMG_10.JPG",
                                       .backup_sha256 = "5e1f",
                                       .size = 10,
                                       .sent_to_lightroom = true};
  EXPECT_EQ(card_ledger_text(ledger),
            "{\n"
            "  \"IMG_10.JPG|10|5\": {\n"
            "    \"imported_at\": \"2024-05-01 09:30:01\",\n"
            "    \"card\": \"Caf\xC3\xA9 \\\"1\\\"\",\n"
            "    \"backup_path\": \"/b/2024-05-01/IMG_10.JPG\",\n"
            "    \"backup_sha256\": \"5e1f\",\n"
            "    \"size\": 10,\n"
            "    \"sent_to_lightroom\": true\n"
            "  },\n"
            "  \"IMG_2.JPG|10|5\": {\n"
            "    \"imported_at\": \"2024-05-01 09:30:00\",\n"
            "    \"card\": \"EOS\",\n"
            "    \"backup_path\": null,\n"
            "    \"backup_sha256\": null,\n"
            "    \"size\": 10,\n"
            "    \"sent_to_lightroom\": false\n"
            "  }\n"
            "}");
  // What is written reads back the same.
  write(card_ledger_text(ledger));
  CardLedger again = read_card_ledger(support);
  ASSERT_EQ(again.entries.size(), 2u);
  EXPECT_EQ(card_ledger_text(again), card_ledger_text(ledger));
}

// The byte FF never occurs in valid UTF-8. Formatting throws instead of storing a replacement
// character, which would record a path that names a different file.
TEST_F(LedgerTest, PathThatIsNotUtf8IsNotWritten) {
  CardLedger ledger;
  ledger.entries["A|1|1"] = {"t", "EOS", fs::path("/b/\xFF.JPG"), std::string(64, 'a'), 1, true};
  EXPECT_THROW(card_ledger_text(ledger), Error);
}

TEST_F(LedgerTest, WriteThroughTheGuardCreatesTheFolderAndDropsExtras) {
  RunContext context;
  context.home = root / "home";
  context.support_dir = support;
  context.log_file = root / "home" / "sorvane.log";
  context.volumes_root = root / "Volumes";
  fs::create_directories(context.home);
  fs::create_directories(context.volumes_root);
  Guard guard = Guard::create(context);

  // Reading first sets ledger.path, although the support folder doesn't exist yet; the write has
  // to create it along with `ledgers`.
  CardLedger ledger = read_card_ledger(support);
  ledger.entries["A|1|1"] = {"t", "EOS", std::nullopt, std::nullopt, 1, true};
  write_card_ledger(guard, ledger);
  EXPECT_EQ(read(), card_ledger_text(ledger));

  // The row passes through CardImport, which has no place for "note", so the rewrite loses it.
  write(ledger_with(std::string(kRow) + R"(, "note": "x")"));
  write_card_ledger(guard, read_card_ledger(support));
  EXPECT_EQ(read().find("note"), std::string::npos);
}

}  // namespace
}  // namespace sorvane
