/*
 * These tests check the free space test made before copying, using a scripted system that returns
 * a chosen number of free bytes or a failure. check_free_space passes when the free bytes cover
 * the need plus the reserve; otherwise it throws an Error and writes the same text to the log. The
 * table covers the exact boundary and sums that would overflow 64 bits.
 */
#include <gtest/gtest.h>

#include <limits>

#include "foundation/error.hpp"
#include "send/free_space.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

using testkit::ScriptedSystem;

// 10 * 1024^3 bytes. Messages use decimal units, which is why this reads as 10.7 GB in them.
constexpr uint64_t kReserve = 10737418240ULL;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The boundary is inclusive: a need of 5000000000 plus the reserve is 15737418240, so exactly that
// many free bytes pass and one fewer fails, although both round to 15.7 GB.
TEST(CheckFreeSpace, PassesOnlyWhenNeededPlusReserveIsFree) {
  struct Case {
    const char* name;
    // For a need of kMax - 5, a plain sum would wrap round to 10737418234 and kMax - 1 free bytes
    // would look ample. Saturated at kMax, the requirement is one byte more than is free, so the
    // check fails.
    uint64_t needed;
    uint64_t free;
    const char* error;  // nullptr: passes
  };
  const Case cases[] = {
      {"exactly enough", 5000000000ULL, 5000000000ULL + kReserve, nullptr},
      {"one byte short", 5000000000ULL, 5000000000ULL + kReserve - 1,
       "There isn't enough free space on the drive holding /w. Needed: about 5.0 GB plus a "
       "10.7 GB safety reserve. Free: 15.7 GB. Nothing more was copied; free up space and try "
       "again."},
      {"nothing needed, reserve free", 0, kReserve, nullptr},
      {"nothing needed, reserve short", 0, kReserve - 1,
       "There isn't enough free space on the drive holding /w. Needed: about 0 bytes plus a "
       "10.7 GB safety reserve. Free: 10.7 GB. Nothing more was copied; free up space and try "
       "again."},
      {"small need", 999, 12,
       "There isn't enough free space on the drive holding /w. Needed: about 999 bytes plus a "
       "10.7 GB safety reserve. Free: 12 bytes. Nothing more was copied; free up space and try "
       "again."},
      // The requirement saturates instead of wrapping round to a small number.
      {"need near the top saturates", kMax - 5, kMax - 1,
       "There isn't enough free space on the drive holding /w. Needed: about 18446744.1 TB "
       "plus a 10.7 GB safety reserve. Free: 18446744.1 TB. Nothing more was copied; free up "
       "space and try again."},
      {"everything free passes a saturated need", kMax, kMax, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox sandbox;
    auto system = std::make_shared<ScriptedSystem>();
    system->free_answers = {c.free};
    RunContext ctx = testing::fake_context(sandbox, system);
    // The expected messages and boundaries are worked out from kReserve, so a different reserve in
    // the fake context would make the cases below meaningless.
    ASSERT_EQ(ctx.free_space_reserve, kReserve);
    if (c.error == nullptr) {
      EXPECT_NO_THROW(check_free_space(ctx, "/w", c.needed));
      EXPECT_TRUE(testing::log_lines(ctx.log_file).empty());
    } else {
      try {
        check_free_space(ctx, "/w", c.needed);
        // Reached only if nothing was thrown; without it, a check that wrongly passes would go
        // unnoticed here.
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.one_line(), c.error);
        EXPECT_EQ(e.messages().size(), 1u);
      }
      EXPECT_EQ(testing::log_messages(ctx.log_file, "ERROR"), std::vector<std::string>{c.error});
    }
    // The drive is asked about exactly once, with the folder given by the caller, whether the
    // check passes or fails.
    EXPECT_EQ(system->free_space_paths, std::vector<fs::path>{"/w"});
  }
}

// When free space can't be read, the check stops the send instead of assuming there is room, and
// the cause is carried into the message.
TEST(CheckFreeSpace, UnreadableFreeSpaceIsLoggedAndReported) {
  testkit::Sandbox sandbox;
  auto system = std::make_shared<ScriptedSystem>();
  system->free_space_failure = "could not read free space from df";
  RunContext ctx = testing::fake_context(sandbox, system);
  const std::string expected =
      "Couldn't check free space on the drive holding /w/new: could not read free space from df";
  try {
    check_free_space(ctx, "/w/new", 1);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.one_line(), expected);
  }
  EXPECT_EQ(testing::log_messages(ctx.log_file, "ERROR"), std::vector<std::string>{expected});
}

}  // namespace
}  // namespace sorvane
