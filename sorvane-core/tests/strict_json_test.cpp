/*
 * Checks the strict JSON reader by the exact text of its complaints, each ending in a line and
 * column counted from 1. One table feeds it whole documents that must be accepted or refused while
 * parsing. The other parses a single valid document, then asks its values for the wrong type or
 * range, which shows that values remember where they stood in the source. Both compare
 * JsonError::one_line(), so a change of wording or position breaks them.
 */
#include "foundation/strict_json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace sorvane {
namespace {

TEST(StrictJsonTest, RefusesWhatALenientReaderWouldLetThrough) {
  struct Case {
    const char* name;
    std::string text;
    // Empty when the document must be accepted.
    std::optional<std::string> fault;
  };
  // Columns count characters, not bytes: in the row with two é, x is the eighth character but the
  // tenth byte. A repeated key is reported at the opening quote of its second appearance, and a
  // bad escape at its backslash. The depth row opens 257 arrays and closes none; the complaint is
  // about the 257th bracket, so the limit is checked before the missing ends are noticed.
  const Case cases[] = {
      {"nested document", "{\"a\": [1, -0.5e+3, true, null, {\"b\": \"c\"}]}", std::nullopt},
      {"duplicate key", "{\"rows\": [], \"rows\": []}",
       "duplicate field `rows` at line 1 column 14"},
      {"same key in two objects", "[{\"k\": 1}, {\"k\": 2}]", std::nullopt},
      {"trailing comma", "[1,]", "expected a value, found ']' at line 1 column 4"},
      {"leading zero", "[01]", "a number may not start with a leading zero at line 1 column 3"},
      {"bare fraction", "[1.]",
       "expected a digit after the decimal point, found ']' at line 1 column 4"},
      {"single quotes", "{'a': 1}", "expected a quoted key, found ''' at line 1 column 2"},
      {"comment", "{} // note", "text after the end of the document at line 1 column 4"},
      {"control character", "[\"a\tb\"]",
       "control character in a string (escape it) at line 1 column 4"},
      {"bad escape", "[\"\\x\"]", "invalid escape in a string at line 1 column 3"},
      {"invalid UTF-8", "[\"\xC3\x28\"]", "invalid UTF-8 in a string at line 1 column 3"},
      {"overlong UTF-8", "[\"\xC0\xAF\"]", "invalid UTF-8 in a string at line 1 column 3"},
      {"encoded surrogate", "[\"\xED\xA0\x80\"]", "invalid UTF-8 in a string at line 1 column 3"},
      {"lone low surrogate", "[\"\\udc00\"]",
       "lone low surrogate in a \\u escape at line 1 column 3"},
      {"misspelt literal", "[nul]", "invalid literal, expected `null` at line 1 column 2"},
      {"columns count characters", "{\"\xC3\xA9\xC3\xA9\": x}",
       "expected a value, found 'x' at line 1 column 8"},
      {"CR LF is one line end", "{\r\n\r\n  x",
       "expected a quoted key, found 'x' at line 3 column 3"},
      {"too deep", std::string(kMaxJsonDepth + 1, '['),
       "nesting deeper than 256 levels at line 1 column 257"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse_strict_json(c.text);
      EXPECT_FALSE(c.fault) << "accepted";
    } catch (const JsonError& e) {
      // Must be fatal: the next line reads the optional, which is empty for a document that should
      // have been accepted.
      ASSERT_TRUE(c.fault) << e.what();
      EXPECT_EQ(e.one_line(), *c.fault);
    }
  }
}

TEST(StrictJsonTest, AccessorsKeepOrderAndPointAtTheWrongValue) {
  // Keep is needed because the default refuses the second "z". The line breaks and spacing are
  // part of the test, since the positions expected below are counted from them.
  const JsonValue doc = parse_strict_json(
      "{\n  \"z\": 1,\n  \"a\": [18446744073709551615, -9223372036854775808, 2.5, \"t\", null],"
      "\n  \"z\": 2\n}",
      JsonDuplicates::Keep);
  ASSERT_EQ(doc.members().size(), 3u);
  EXPECT_EQ(doc.members()[1].key, "a");
  EXPECT_EQ(doc.at("z").as_int64(), 1);  // the first of a repeated key
  ASSERT_NE(doc.first_duplicate(), nullptr);
  EXPECT_EQ(doc.first_duplicate()->key_position.line, 4u);

  const std::vector<JsonValue>& items = doc.at("a").items();
  // This value and the next are the ends of the 64-bit ranges. A double could not hold UINT64_MAX
  // exactly, so whole numbers must not pass through one.
  EXPECT_EQ(items[0].as_uint64(), UINT64_MAX);
  EXPECT_EQ(items[1].as_int64(), INT64_MIN);
  EXPECT_EQ(items[2].as_double(), 2.5);
  EXPECT_EQ(items[3].as_optional_string(), "t");
  EXPECT_EQ(items[4].as_optional_string(), std::nullopt);

  struct Refusal {
    const char* name;
    // Wrapped in a function so that the accessor throws inside the try block below, not while the
    // table is being built.
    std::function<void()> ask;
    std::string fault;
  };
  const Refusal refusals[] = {
      {"missing field", [&] { doc.at("rows"); }, "missing field `rows` at line 1 column 1"},
      {"fraction as whole number", [&] { items[2].as_uint64(); },
       "expected a whole number of zero or more, found 2.5 at line 3 column 53"},
      {"negative as unsigned", [&] { items[1].as_uint64(); },
       "expected a whole number of zero or more, found -9223372036854775808 at line 3 column 31"},
      {"beyond 64 bits", [&] { items[0].as_int64(); },
       "number out of range: 18446744073709551615 at line 3 column 9"},
      {"string as boolean", [&] { items[3].as_bool(); },
       "expected a boolean, found a string at line 3 column 58"},
      {"array as object", [&] { doc.at("a").find("x"); },
       "expected an object, found an array at line 3 column 8"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    try {
      r.ask();
      ADD_FAILURE() << "answered";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.one_line(), r.fault);
    }
  }
}

}  // namespace
}  // namespace sorvane
