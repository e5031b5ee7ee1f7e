#include "foundation/format_size.hpp"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(FormatSize, DecimalUnitsWithOneDecimal) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {999, "999 bytes"},
      {1000, "1.0 KB"},
      {1500, "1.5 KB"},
      {1250, "1.2 KB"},  // exact tie rounds to even
      {1350, "1.4 KB"},  // 1.35 is stored just above the tie
      {999949, "999.9 KB"},
      {999999, "1000.0 KB"},  // the unit is chosen before rounding
      {1000000, "1.0 MB"},
      {10737418240ULL, "10.7 GB"},
      {1000000000000ULL, "1.0 TB"},
      {1000000000000000ULL, "1000.0 TB"},  // no unit above TB
      {18446744073709551615ULL, "18446744.1 TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(format_size(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace sorvane
