#include "foundation/text.hpp"

#include <gtest/gtest.h>

#include "foundation/error.hpp"

namespace sorvane {
namespace {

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

TEST(ErrorChain, OneLineJoinsOutermostFirst) {
  Error e("inner");
  e.context("middle").context("outer");
  EXPECT_STREQ(e.what(), "outer: middle: inner");
  EXPECT_EQ(e.messages().size(), 3u);
}

}  // namespace
}  // namespace sorvane
