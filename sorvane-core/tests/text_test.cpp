/*
 * Pins down the small text helpers on awkward bytes: repairing invalid UTF-8, trimming white
 * space, shaping paths for command lines, and joining error messages.
 */
#include "foundation/text.hpp"

#include <gtest/gtest.h>

#include "foundation/error.hpp"

namespace sorvane {
namespace {

// The number of replacements depends on the bytes: the cut-off but well-begun E2 82 gives one
// U+FFFD, while C0 AF gives two and ED A0 80 three, because no valid sequence starts that way.
TEST(LossyUtf8, ReplacesEachInvalidSequence) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii", "abc", "abc"},
      {"valid multibyte", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"lone continuation", "a\x80" "b", "a\xEF\xBF\xBD" "b"},
      {"truncated three-byte", "\xE2\x82", "\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lossy_utf8(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(TrimUnicodeSpace, Cases) {
  struct Case {
    std::string in, want;
  };
  // An invalid byte counts as text: in "/x\xFF " the space goes and 0xFF stays.
  for (const Case& c : {Case{" \t\n/x\r\f", "/x"}, Case{"\xC2\xA0/x\xE3\x80\x80", "/x"},
                        Case{"\xE2\x80\xA8/a b\xE2\x80\x8A", "/a b"},
                        Case{"\xE2\x80\x8B/x", "\xE2\x80\x8B/x"},  // zero width space stays
                        Case{"\xC2\x85", ""}, Case{"/x\xFF ", "/x\xFF"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim_unicode_space(c.in), c.want);
  }
}

TEST(PathOperand, NeverReadsAsAnOption) {
  struct Case {
    std::string in, want;
  };
  // Anything not starting with "/" gains "./", even an empty path, and other bytes pass unchanged.
  for (const Case& c :
       {Case{"/Volumes/EOS", "/Volumes/EOS"}, Case{"-rf", "./-rf"},
        Case{"Pictures/x", "./Pictures/x"}, Case{"", "./"}, Case{"Caf\xE9", "./Caf\xE9"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(path_operand(c.in), c.want);
  }
}

TEST(ErrorChain, OneLineJoinsOutermostFirst) {
  Error e("inner");
  // context() changes `e` itself, so the calls can be chained, each adding an outer message.
  e.context("middle").context("outer");
  EXPECT_STREQ(e.what(), "outer: middle: inner");
  EXPECT_EQ(e.messages().size(), 3u);
}

}  // namespace
}  // namespace sorvane
