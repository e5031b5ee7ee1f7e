/*
 * Checks the record of photos already sent: its JSON text in both directions, then the file in the
 * support folder. Parsing accepts additions and gaps that do no harm but treats anything else as
 * damage, because a record read as empty would forget earlier sends. The text tests need no disk.
 * The last test follows one path through its states in order: absent, saved, blank, and finally
 * replaced by a folder.
 */
#include "send/photos_ledger.hpp"

#include <gtest/gtest.h>

#include "foundation/clock.hpp"
#include "foundation/guard.hpp"
#include "photos_test_support.hpp"

namespace sorvane {
namespace {

TEST(SentPhotosLedger, ReadsEntriesLenientlyButRefusesDamage) {
  struct Case {
    const char* name;
    std::string text;
    bool damaged;
  };
  // Only the first case is readable: an unknown key is passed over and a missing catalog becomes
  // no value. A missing sent_at, a repeated key or a wrong type is damage, and so is blank text,
  // even though a file that doesn't exist counts as an empty ledger.
  const Case cases[] = {
      {"entry without catalog, with an extra key",
       "{\"A\": {\"sent_at\": \"2024-05-01 10:00:00\", \"filename\": \"IMG_1.HEIC\", "
       "\"delivered\": [\"IMG_1.JPG\"], \"note\": 1}}",
       false},
      {"entry without sent_at", "{\"A\": {\"filename\": \"a\", \"delivered\": []}}", true},
      {"a key twice in an entry",
       "{\"A\": {\"sent_at\": \"x\", \"filename\": \"a\", \"filename\": \"b\", \"delivered\": []}}",
       true},
      {"empty file", "", true},
      {"white space only", " \n ", true},
      {"an array", "[]", true},
      {"an entry that is not an object", "{\"A\": 1}", true},
      {"delivered that is not a list",
       "{\"A\": {\"sent_at\": \"x\", \"filename\": \"a\", \"delivered\": \"a\"}}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const auto entries = parse_sent_photos_ledger(c.text);
      // Reached only when parsing didn't throw, so a damaged case that gets through fails here.
      EXPECT_FALSE(c.damaged);
      ASSERT_EQ(entries.size(), 1u);
      const PhotoSent& e = entries.at("A");
      EXPECT_EQ(e.sent_at, "2024-05-01 10:00:00");
      EXPECT_EQ(e.filename, "IMG_1.HEIC");
      EXPECT_EQ(e.delivered, (std::vector<std::string>{"IMG_1.JPG"}));
      EXPECT_EQ(e.catalog, std::nullopt);
    } catch (const Error& e) {
      EXPECT_TRUE(c.damaged) << e.one_line();
      // The message has to give a position, so that someone can find the fault in the file.
      EXPECT_NE(e.one_line().find(" at line "), std::string::npos) << e.one_line();
    }
  }
}

TEST(SentPhotosLedger, WritesKeysInByteOrderAndReadsBackTheSame) {
  SentPhotosLedger ledger;
  EXPECT_EQ(sent_photos_ledger_text(ledger), "{}");
  // Entries go in as b, é, B but are written by byte value: B is 0x42, b is 0x62 and é starts with
  // 0xC3.
  ledger.entries["b"] = {
      "2024-05-01 10:00:00", "IMG_2.CR2", {"IMG_2.CR2", "IMG_2-1.JPG"}, "Travel"};
  ledger.entries["\xC3\xA9"] = {"2024-05-01 10:00:01", "", {}, std::nullopt};
  ledger.entries["B"] = {"2024-05-01 10:00:02", "Zoë \"1\".jpg", {"Zoë \"1\".jpg"}, std::nullopt};
  const std::string text = sent_photos_ledger_text(ledger);
  // The layout is compared to the byte: two spaces per level, an empty list on one line, a missing
  // catalog written as null, and no newline at the end.
  EXPECT_EQ(text,
            "{\n"
            "  \"B\": {\n"
            "    \"sent_at\": \"2024-05-01 10:00:02\",\n"
            "    \"filename\": \"Zoë \\\"1\\\".jpg\",\n"
            "    \"delivered\": [\n"
            "      \"Zoë \\\"1\\\".jpg\"\n"
            "    ],\n"
            "    \"catalog\": null\n"
            "  },\n"
            "  \"b\": {\n"
            "    \"sent_at\": \"2024-05-01 10:00:00\",\n"
            "    \"filename\": \"IMG_2.CR2\",\n"
            "    \"delivered\": [\n"
            "      \"IMG_2.CR2\",\n"
            "      \"IMG_2-1.JPG\"\n"
            "    ],\n"
            "    \"catalog\": \"Travel\"\n"
            "  },\n"
            "  \"\xC3\xA9\": {\n"
            "    \"sent_at\": \"2024-05-01 10:00:01\",\n"
            "    \"filename\": \"\",\n"
            "    \"delivered\": [],\n"
            "    \"catalog\": null\n"
            "  }\n"
            "}");
  const auto back = parse_sent_photos_ledger(text);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back.at("b").delivered, ledger.entries["b"].delivered);
  EXPECT_EQ(back.at("b").catalog, "Travel");
}

TEST(SentPhotosLedger, FileLifecycleAndItsErrors) {
  testkit::Sandbox sb;
  auto system = std::make_shared<phototesting::ScriptedSystem>();
  const RunContext ctx = phototesting::scripted_context(sb, system);
  const fs::path path = sb.support_dir() / "ledgers" / "photos-sent.json";
  EXPECT_EQ(sent_photos_ledger_path(ctx), path);

  // No file yet means a first run: the ledger is empty but already carries the path that saving
  // will use.
  SentPhotosLedger ledger = read_sent_photos_ledger(ctx);
  EXPECT_TRUE(ledger.entries.empty());
  EXPECT_EQ(ledger.path, path);
  ledger.entries["A"] = {local_timestamp_now(), "IMG_1.HEIC", {"IMG_1.JPG"}, std::nullopt};
  save_sent_photos_ledger(Guard::create(ctx), ledger);
  EXPECT_EQ(read_sent_photos_ledger(ctx).entries.at("A").filename, "IMG_1.HEIC");

  // Blank text in an existing file means the record was lost, so it must not pass for a first run.
  sb.write_file(path, "  ");
  try {
    read_sent_photos_ledger(ctx);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The first message is the one for the user, with the path and a way out.
    EXPECT_EQ(e.messages().at(0), "The record of earlier sends is damaged (" + path.string() +
                                      "). Move it aside to start fresh.");
  }

  // A folder under the file's name can't be read at all. That is reported as a read error with the
  // system's reason, not as damage, since moving a record aside wouldn't be the right advice.
  fs::remove(path);
  fs::create_directories(path);
  try {
    read_sent_photos_ledger(ctx);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.one_line(), "Can't read " + path.string() + ": Is a directory");
  }
}

}  // namespace
}  // namespace sorvane
