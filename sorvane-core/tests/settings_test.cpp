/*
 * Checks how the settings text is read, loaded from disk and written back. One table feeds texts
 * straight to parse_settings_text and expects either settings or the exact fault with its line and
 * column; the later tests go through load_settings and save_settings on a file in a fresh sandbox.
 * Results are mostly compared as text from settings_to_text, so a change to a default, a key or
 * the layout shows up in many places at once. The last test covers the separate readers for typed
 * choices, which are more lenient than the file reader.
 */
#include "foundation/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "foundation/error.hpp"
#include "foundation/run_context.hpp"
#include "foundation/strict_json.hpp"
#include "sandbox.hpp"
#include "sandbox_context.hpp"

namespace sorvane {
namespace {

// Compared byte for byte, so key order, the two-space indent and the missing newline after the
// closing brace all count. A new setting or a changed default has to be entered here too. The key
// order is also the order in which the array form is read.
const char* const kDefaultFile =
    "{\n"
    "  \"support\": {\n"
    "    \"name\": null,\n"
    "    \"phone\": null,\n"
    "    \"email\": null\n"
    "  },\n"
    "  \"watched_folder\": null,\n"
    "  \"backup_folder\": null,\n"
    "  \"card_prompt\": true,\n"
    "  \"send_originals\": true,\n"
    "  \"pair_policy\": \"both\",\n"
    "  \"carry_metadata\": true,\n"
    "  \"skip_sent\": true,\n"
    "  \"card_filter\": \"raw-jpeg\",\n"
    "  \"card_new_only\": true,\n"
    "  \"card_backup\": true,\n"
    "  \"verify\": \"sha256\"\n"
    "}";

using testkit::read_all;
using testkit::sandbox_context;

// Comparing the written text covers each written field without naming it, so a field added to the
// output is checked here too.
bool is_default(const Settings& s) { return settings_to_text(s) == kDefaultFile; }

// Exact messages are expected because the line and column are what a user has for finding the
// fault in a hand-edited file.
TEST(SettingsTest, FileContentsGiveSettingsOrAFault) {
  using Check = std::function<bool(const Settings&)>;
  // Rows that leave out the last member get is_default as their check. For rows with a fault the
  // check is not reached, because parsing throws first.
  struct Case {
    const char* name;
    std::string text;
    // No value means that the text must be accepted.
    std::optional<std::string> fault;  // the reader's description, when damaged
    Check check = is_default;
  };
  const Case cases[] = {
      {"empty object", "{}", std::nullopt},
      {"white space around", " \r\n\t{}\n\n", std::nullopt},
      {"empty array", "[]", std::nullopt},
      {"empty file", "", "expected a value, found the end of the text at line 1 column 1"},
      {"only white space", "  \n ",
       "expected a value, found the end of the text at line 2 column 2"},
      {"byte-order mark", "\xEF\xBB\xBF{}",
       "byte-order mark before the document at line 1 column 1"},
      {"text after the document", "{}\n}", "text after the end of the document at line 2 column 1"},
      {"not a record", "\"both\"",
       "expected struct Settings (an object or an array), found a string at line 1 column 1"},
      {"support null", "{\"support\": null}",
       "expected struct SupportContact (an object or an array), found null at line 1 column 13"},
      {"support empty", "{\"support\": {}}", std::nullopt},
      {"support as array", "{\"support\": [\"Ann\", null]}", std::nullopt,
       [](const Settings& s) { return s.support.name == "Ann" && !s.support.phone; }},
      {"support with four elements", "{\"support\": [null, null, null, null]}",
       "too many elements: struct SupportContact has at most 3 fields at line 1 column 32"},
      {"support text not a string", "{\"support\": {\"phone\": 5}}",
       "expected a string or null, found a number at line 1 column 23"},
      {"choice in capitals", "{\"pair_policy\": \"Both\"}",
       "unknown value `Both` for pair_policy, expected \"both\", \"raw-only\" or \"jpeg-only\" at "
       "line 1 column 17"},
      {"choice alias", "{\"card_filter\": \"photos\"}",
       "unknown value `photos` for card_filter, expected \"raw\", \"raw-jpeg\" or \"all\" at line "
       "1 "
       "column 17"},
      {"choice null", "{\"verify\": null}",
       "expected \"sha256\" or \"bytes\" for verify, found null at line 1 column 12"},
      {"choice as a one-key object", "{\"verify\": {\"bytes\": null}}", std::nullopt,
       [](const Settings& s) { return s.verify == VerifyMethod::Bytes; }},
      {"boolean as string", "{\"card_backup\": \"true\"}",
       "expected a boolean, found a string at line 1 column 17"},
      {"boolean as number", "{\"skip_sent\": 1}",
       "expected a boolean, found a number at line 1 column 15"},
      {"known key twice", "{\n  \"verify\": \"bytes\",\n  \"verify\": \"bytes\"\n}",
       "duplicate field `verify` at line 3 column 3"},
      {"unknown keys skipped, even twice", "{\"extra\": {\"deep\": [1, {\"x\": 2}]}, \"extra\": 3}",
       std::nullopt},
      {"sequence of five", "[{\"name\": \"Bo\"}, \"/w\", null, false, false]", std::nullopt,
       [](const Settings& s) {
         // The array form fills fields by position. Five elements set support, both folders,
         // card_prompt and send_originals; the fields after them keep their defaults, hence Both,
         // true and Sha256.
         return s.support.name == "Bo" && s.watched_folder == fs::path("/w") && !s.backup_folder &&
                !s.card_prompt && !s.send_originals && s.pair_policy == PairPolicy::Both &&
                s.carry_metadata && s.verify == VerifyMethod::Sha256;
       }},
      {"sequence of thirteen",
       "[{}, null, null, true, true, \"both\", true, true, \"raw\", true, true, \"bytes\", 0]",
       "too many elements: struct Settings has at most 12 fields at line 1 column 78"},
      {"empty watched folder is set", "{\"watched_folder\": \"\"}", std::nullopt,
       [](const Settings& s) { return s.watched_folder == fs::path(""); }},
      {"escapes and non-ASCII", R"({"backup_folder": "/V\u00e9/\ud83d\udcf7 \"q\"\\"})",
       std::nullopt,
       [](const Settings& s) {
         return s.backup_folder == fs::path("/V\xC3\xA9/\xF0\x9F\x93\xB7 \"q\"\\");
       }},
      {"lone surrogate", R"({"backup_folder": "\ud83d"})",
       "high surrogate not followed by a low surrogate at line 1 column 20"},
      {"unclosed object", "{\"verify\": \"bytes\"",
       "expected ',' or '}' after an object member, "
       "found the end of the text at line 1 column 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only JsonError is caught, so another exception type escapes and fails the test.
    try {
      Settings s = parse_settings_text(c.text);
      // An expected fault that did not come is reported here, and the row still goes on to its
      // check.
      EXPECT_FALSE(c.fault) << "accepted";
      EXPECT_TRUE(c.check(s)) << settings_to_text(s);
    } catch (const JsonError& e) {
      // This has to be an ASSERT: the next line dereferences the fault, which is empty when a text
      // meant to be accepted was refused.
      ASSERT_TRUE(c.fault) << e.what();
      EXPECT_EQ(e.one_line(), *c.fault);
    }
  }
}

// The steps share one path and build on each other: nothing there, then a folder, then bad bytes,
// then bad JSON. Each expects its own message, so a user can tell a file that can't be read from
// one that needs repair.
TEST(SettingsTest, LoadTellsMissingUnreadableAndDamagedApart) {
  testkit::Sandbox sb;
  const fs::path support = sb.support_dir();
  const fs::path file = support / "settings.json";

  // A missing file is no error and gives the defaults.
  EXPECT_TRUE(is_default(load_settings(support)));
  EXPECT_FALSE(fs::exists(support)) << "loading created the support folder";

  // Creates a folder named settings.json along with its parent, so the path exists but reading it
  // fails.
  fs::create_directories(file);
  try {
    load_settings(support);
    // Without this line a load that wrongly succeeds would pass unnoticed, since the expectations
    // stand in the catch block.
    ADD_FAILURE() << "read a folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.one_line(), "Can't read settings at " + file.string() + ": Is a directory");
  }
  // The folder has to go before a plain file can take its name.
  fs::remove(file);

  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // the load. The byte FF can't occur in UTF-8.
  std::ofstream(file) << "{\"watched_folder\": \"/bad\xFF\"}";
  try {
    load_settings(support);
    ADD_FAILURE() << "read invalid UTF-8";
  } catch (const Error& e) {
    // The reason is part of the single message here, not a second message joined on by one_line.
    EXPECT_EQ(e.messages().size(), 1u);
    EXPECT_EQ(e.one_line(),
              "Can't read settings at " + file.string() + ": the file is not valid UTF-8");
  }

  std::ofstream(file) << "{\n  \"verify\": \"sha256\",\n  \"verify\": \"bytes\"\n}";
  try {
    load_settings(support);
    ADD_FAILURE() << "read a damaged file";
  } catch (const Error& e) {
    EXPECT_EQ(e.one_line(), "The settings file is damaged (" + file.string() +
                                "). Fix or remove it, then try again.: duplicate field `verify` "
                                "at line 3 column 3");
  }
}

TEST(SettingsTest, SavingWritesTheMapFormWithoutUnknownKeys) {
  testkit::Sandbox sb;
  const RunContext ctx = sandbox_context(sb);
  const fs::path file = sb.support_dir() / "settings.json";

  save_settings(ctx, Settings{});
  EXPECT_EQ(read_all(file), kDefaultFile);

  fs::create_directories(sb.support_dir());
  // Array input with escapes: the email holds a quote and a line break, the folder an e with an
  // acute accent.
  std::ofstream(file) << "[{\"email\": \"a\\\"b\\n\"}, \"/W\\u00e9\", null, false, true, "
                         "\"jpeg-only\"]";
  Settings s = load_settings(sb.support_dir());
  save_settings(ctx, s);
  const std::string written = read_all(file);
  // Whatever form was read, the object form is written.
  EXPECT_EQ(written.substr(0, 2), "{\n");
  // Quote and line break are escaped again, while the accented letter on the next line is written
  // as plain UTF-8. The email is the last key of its object, so no comma follows.
  EXPECT_NE(written.find("    \"email\": \"a\\\"b\\n\"\n"), std::string::npos) << written;
  EXPECT_NE(written.find("  \"watched_folder\": \"/W\xC3\xA9\",\n"), std::string::npos) << written;
  // Loading what was saved and writing it again must give the same text, so repeated saves don't
  // change the file.
  EXPECT_EQ(settings_to_text(load_settings(sb.support_dir())), written);

  // A key the reader skips is not carried along, so saving drops it.
  std::ofstream(file) << "{\"old_key\": 1}";
  save_settings(ctx, load_settings(sb.support_dir()));
  EXPECT_EQ(read_all(file), kDefaultFile);
}

TEST(SettingsTest, SavingRefusesTextThatCouldNotBeReadBack) {
  testkit::Sandbox sb;
  Settings s;
  s.watched_folder = fs::path("/Volumes/Bad\xFF");
  EXPECT_THROW(save_settings(sandbox_context(sb), s), Error);
  // The refusal must come before the file is created, or a later load would meet a file it can't
  // read.
  EXPECT_FALSE(fs::exists(sb.support_dir() / "settings.json"));
}

// These readers ignore case and know short names, whereas the file reader above refuses both
// "Both" and "photos".
TEST(SettingsTest, ChoiceReadersTakeAliasesInAnyCase) {
  EXPECT_EQ(parse_pair_policy("RAW"), PairPolicy::RawOnly);
  EXPECT_EQ(parse_pair_policy("Jpg"), PairPolicy::JpegOnly);
  EXPECT_EQ(parse_pair_policy("both"), PairPolicy::Both);
  EXPECT_EQ(parse_card_filter("RAW+JPEG"), CardFilter::RawJpeg);
  EXPECT_EQ(parse_card_filter("photos"), CardFilter::RawJpeg);
  EXPECT_EQ(parse_card_filter("All"), CardFilter::All);
  EXPECT_EQ(parse_verify_method("SHA-256"), VerifyMethod::Sha256);
  EXPECT_EQ(parse_verify_method("compare"), VerifyMethod::Bytes);

  struct Refusal {
    // Wrapping each call as a function without a result lets one table hold readers of different
    // return types.
    std::function<void()> read;
    std::string message;
  };
  // Spaces are not trimmed, and the message quotes the input as typed: 'Md5' keeps its capital.
  const Refusal refusals[] = {
      {[] { parse_pair_policy(" both"); },
       "unknown pair policy ' both' (use both, raw-only or jpeg-only)"},
      {[] { parse_card_filter("jpeg"); }, "unknown card filter 'jpeg' (use raw, raw-jpeg or all)"},
      {[] { parse_verify_method("Md5"); }, "unknown verify method 'Md5' (use sha256 or bytes)"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    try {
      r.read();
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.one_line(), r.message);
    }
  }
}

}  // namespace
}  // namespace sorvane
