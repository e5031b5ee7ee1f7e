/*
 * Covers reading the selection from Photos: parsing the JSON answer, sorting failures into kinds,
 * and the single osascript run that joins the two. Parsing and classification are tested on plain
 * strings. The last test lets a ScriptedSystem answer in place of osascript, first with a
 * selection and then with a failure, and checks the arguments, the error thrown and the log.
 */
#include "send/photos.hpp"

#include <gtest/gtest.h>

#include "photos_test_support.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

using phototesting::output;
using phototesting::ScriptedSystem;

// An item may be an object or an array. In the array form the place decides the field: id,
// filename, favorite, name, description, keywords. The third item stops after five values, so its
// keywords stay empty. In an object only id and filename are required, null equals absent, and an
// unknown key may even come twice.
TEST(PhotosSelection, ReadsItemsWithTheirDefaults) {
  const std::vector<PhotoItem> items = parse_photos_selection(
      " [{\"id\":\"A/L0/001\",\"filename\":\"IMG_1.HEIC\",\"favorite\":true,\"name\":\"Sea\","
      "\"description\":null,\"keywords\":[\"Beach\",\"Sun\"],\"extra\":1,\"extra\":2},"
      "{\"id\":\"B\",\"filename\":\"\"},"
      "[\"C\",\"IMG_3.JPG\",false,null,\"cap\"]]\n");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "A/L0/001");
  EXPECT_EQ(items[0].filename, "IMG_1.HEIC");
  EXPECT_TRUE(items[0].favorite);
  EXPECT_EQ(items[0].name, "Sea");
  EXPECT_EQ(items[0].description, std::nullopt);
  EXPECT_EQ(items[0].keywords, (std::vector<std::string>{"Beach", "Sun"}));
  EXPECT_EQ(items[1].filename, "");
  EXPECT_FALSE(items[1].favorite);
  EXPECT_EQ(items[1].name, std::nullopt);
  EXPECT_TRUE(items[1].keywords.empty());
  EXPECT_EQ(items[2].id, "C");
  EXPECT_EQ(items[2].description, "cap");
  EXPECT_TRUE(items[2].keywords.empty());
}

TEST(PhotosSelection, EmptyAnswersAndFaults) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> error;  // none: an empty selection
  };
  const std::string prefix = "Couldn't understand Photos' answer (";
  // Columns count from 1. A missing field or a short array is reported where the item opens,
  // column 2, just after the outer bracket. The repeated id is reported at its second key: the
  // quote that opens it is character 27 of the answer. Blank text is an empty selection here,
  // unlike in the ledger.
  const Case cases[] = {
      {"empty array", "[]", std::nullopt},
      {"white space only", " \n\t ", std::nullopt},
      {"missing id", "[{\"filename\":\"a.jpg\"}]",
       prefix + "missing field `id` at line 1 column 2)"},
      {"missing filename", "[{\"id\":\"a\"}]",
       prefix + "missing field `filename` at line 1 column 2)"},
      {"an object, not an array", "{\"id\":\"a\",\"filename\":\"b\"}", "*"},
      {"key given twice", "[{\"id\":\"a\",\"filename\":\"b\",\"id\":\"c\"}]",
       prefix + "duplicate field `id` at line 1 column 27)"},
      {"array form too short", "[[\"a\"]]",
       prefix + "invalid length 1, expected struct PhotoItem with 6 elements at line 1 column 2)"},
      {"wrong type", "[{\"id\":7,\"filename\":\"b\"}]", "*"},
      {"text after the array", "[] x", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const std::vector<PhotoItem> items = parse_photos_selection(c.answer);
      // Getting this far without a throw is right only for the cases that expect no error.
      EXPECT_FALSE(c.error) << "no error";
      EXPECT_TRUE(items.empty());
    } catch (const Error& e) {
      ASSERT_TRUE(c.error) << e.one_line();
      if (*c.error == "*") {
        EXPECT_TRUE(e.one_line().starts_with(prefix)) << e.one_line();
        EXPECT_NE(e.one_line().find(" at line 1 column "), std::string::npos) << e.one_line();
      } else {
        EXPECT_EQ(e.one_line(), *c.error);
      }
    }
  }
}

TEST(PhotosError, ClassifiesStandardErrorCaseSensitively) {
  const std::string blocked =
      "This Mac is blocking VEK Kestrune from controlling Photos. Open System Settings > "
      "Privacy & Security > Automation, find VEK Kestrune, and turn on Photos. Then try again.";
  struct Case {
    const char* name;
    std::string stderr_text;
    PhotosError::Kind kind;
    std::string text;
    std::string debug;
  };
  // The event number or one of the phrases is enough by itself: the first case has only the
  // number, the next two only a phrase. The capitals in the last case match none of them, so the
  // text is passed on as an ordinary failure.
  const Case cases[] = {
      {"event number", "0:59: execution error: Not permitted to send Apple events. (-1743)\n",
       PhotosError::Kind::NotPermitted, blocked, "NotPermitted { app: \"VEK Kestrune\" }"},
      {"not authorized", "Not authorized to send Apple events to Photos.",
       PhotosError::Kind::NotPermitted, blocked, "NotPermitted { app: \"VEK Kestrune\" }"},
      {"not allowed", "osascript is not allowed assistive access.", PhotosError::Kind::NotPermitted,
       blocked, "NotPermitted { app: \"VEK Kestrune\" }"},
      {"other, trimmed", "  some failure\n", PhotosError::Kind::Other,
       "Photos didn't answer: some failure", "Other(\"some failure\")"},
      {"capitals are not the phrase", "NOT AUTHORIZED", PhotosError::Kind::Other,
       "Photos didn't answer: NOT AUTHORIZED", "Other(\"NOT AUTHORIZED\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PhotosError e = photos_error_from_stderr(c.stderr_text);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.one_line(), c.text);
    // The debug form holds the trimmed text without the "Photos didn't answer" wording, which
    // one_line adds for the user.
    EXPECT_EQ(e.debug_form(), c.debug);
  }
}

TEST(PhotosSelection, ReadsThroughOneOsascriptRunAndLogsFailures) {
  testkit::Sandbox sandbox;
  auto system = std::make_shared<ScriptedSystem>();
  const RunContext ctx = phototesting::scripted_context(sandbox, system);

  system->respond = [](const std::string&, const std::vector<std::string>&) {
    return output(0, "[{\"id\":\"x\",\"filename\":\"a.jpg\"}]\n");
  };
  EXPECT_EQ(read_photos_selection(ctx).size(), 1u);
  ASSERT_EQ(system->calls.size(), 1u);
  EXPECT_EQ(system->calls[0].program, "osascript");
  // Has to stop on failure, since the lines below index four arguments.
  ASSERT_EQ(system->calls[0].args.size(), 4u);
  EXPECT_EQ(system->calls[0].args[0], "-l");
  EXPECT_EQ(system->calls[0].args[1], "JavaScript");
  EXPECT_EQ(system->calls[0].args[2], "-e");
  EXPECT_EQ(system->calls[0].args[3], photos_selection_script());

  // Exit code 1 makes standard error count instead of the output. -1728 isn't about permission, so
  // the kind must be Other.
  system->respond = [](const std::string&, const std::vector<std::string>&) {
    return output(1, "", "execution error: Error: Photos got an error. (-1728)\n");
  };
  try {
    read_photos_selection(ctx);
    ADD_FAILURE() << "no error";
  } catch (const PhotosError& e) {
    EXPECT_EQ(e.kind(), PhotosError::Kind::Other);
  }
  // The log gets the raw text from osascript, without its final newline, where the user sees the
  // friendlier sentence.
  EXPECT_EQ(testing::log_messages(ctx.log_file, "ERROR"),
            (std::vector<std::string>{
                "reading Photos selection: execution error: Error: Photos got an error. (-1728)"}));
}

}  // namespace
}  // namespace sorvane
