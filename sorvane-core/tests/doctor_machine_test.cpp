/*
 * Checks the facts gathered about the Mac itself, such as boot time, swap, power mode, memory and
 * chip, together with the number and program output helpers under them. The text parsers are
 * tested directly with tables. After that the whole machine probe runs on scripted command output,
 * where a command without an answer fails with exit code 1. The common rule is that a fact that
 * cannot be read stays absent and does not turn into zero or false, and that one failed command
 * does not disturb the other facts.
 */
#include <gtest/gtest.h>

#include "doctor/machine.hpp"
#include "doctor/probe.hpp"
#include "doctor_test_support.hpp"

namespace sorvane {
namespace {

using testing::ScriptedSystem;

TEST(DoctorMachine, BootTimeAndUptime) {
  // Three days and one hour after the boot time used below, so the expected uptime of 3 shows that
  // part days are dropped.
  const int64_t now = 1714550400 + 3 * 86400 + 3600;
  struct Case {
    const char* name;
    std::string text;
    std::optional<uint64_t> boot;
  };
  // The text "usec = " also contains "sec = ", so in the macOS form the marker occurs twice and
  // the first occurrence has to win. Otherwise 512034 would be taken as the boot time.
  const Case cases[] = {
      {"macOS form", "{ sec = 1714550400, usec = 512034 } Wed May  1 08:00:00 2024", 1714550400},
      {"only one marker", "sec = 1714550400", 1714550400},
      {"no marker", "1714550400", std::nullopt},
      {"not a number", "{ sec = soon, usec = 0 }", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_boot_time(c.text), c.boot);
  }
  EXPECT_EQ(uptime_days(1714550400, now), 3u);
  // Boot time is unsigned, and a plain subtraction would wrap to a huge number of days when the
  // boot lies ahead of the clock. The result is held at 0 instead.
  EXPECT_EQ(uptime_days(static_cast<uint64_t>(now) + 10, now), 0u);  // a clock set back
}

TEST(DoctorMachine, SwapUsed) {
  struct Case {
    const char* used;
    std::optional<uint64_t> bytes;
  };
  // Units are powers of 1024: 512.5K is 512.5 * 1024 = 524800 bytes. A unit other than K, M or G
  // gives no answer here, a negative amount becomes 0, and an amount beyond 64 bits is held at the
  // largest value.
  const Case cases[] = {
      {"0.00M", 0},
      {"512.5K", 524800},
      {"1024.00M", 1073741824},
      {"1.50G", 1610612736},
      {"2.00T", std::nullopt},
      {"M", std::nullopt},
      {"lotsM", std::nullopt},
      {"-5.00M", 0},
      {"99999999999999999999999.00G", UINT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used);
    // The total and free figures around it carry units too, so the parser has to pick the number
    // by its "used" marker.
    std::string text =
        std::string("total = 2048.00M  used = ") + c.used + "  free = 1.00M  (encrypted)";
    EXPECT_EQ(parse_swap_used(text), c.bytes);
  }
  // A missing marker means unknown, which differs from the 0 given for "0.00M".
  EXPECT_EQ(parse_swap_used("total = 0.00M"), std::nullopt);
}

TEST(DoctorMachine, LowPowerMode) {
  struct Case {
    const char* name;
    const char* output;
    std::optional<bool> on;
  };
  // The setting must match as a whole word, and the first line that also has a value decides. A
  // value such as "on" counts as off, while a missing setting gives nullopt.
  const Case cases[] = {
      {"on", "Currently in use:\n standby 1\n lowpowermode         1\n", true},
      {"off", " lowpowermode 0\n", false},
      {"first line decides", " lowpowermode 0\n lowpowermode 1\n", false},
      {"word without a value is passed over", " lowpowermode\n lowpowermode 1\n", true},
      {"other word", " lowpowermode on\n", false},
      {"absent", " standby 1\n powernap 1\n", std::nullopt},
      {"prefix only", " lowpowermodex 1\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_low_power_mode(c.output), c.on);
  }
}

TEST(DoctorMachine, ProbesAnswerOrStayAbsent) {
  auto system = std::make_shared<ScriptedSystem>();
  // A single plus sign and the trailing newline are accepted. 17179869184 is 16 * 1024^3, which
  // gives the text "16 GB" checked below.
  system->answer("sysctl -n hw.memsize", "+17179869184\n");
  system->answer("sysctl -n hw.model", "MacBookPro18,3\n");
  system->answer("sysctl -n machdep.cpu.brand_string", "  Apple M1 Pro  \n");
  system->answer("sysctl -n hw.optional.arm64", "1\n");
  system->answer("sw_vers -productVersion", "15.2\n");
  system->answer("pmset -g", " lowpowermode 1\n");
  const MachineInfo m = probe_machine(testing::scripted_context(system), 1714550400);
  EXPECT_EQ(m.ram_bytes, 17179869184u);
  EXPECT_EQ(m.ram, "16 GB");
  EXPECT_EQ(m.model, "MacBookPro18,3");
  EXPECT_EQ(m.chip, "Apple M1 Pro");
  EXPECT_EQ(m.apple_silicon, true);
  EXPECT_EQ(m.macos, "15.2");
  EXPECT_EQ(m.low_power_mode, true);
  EXPECT_FALSE(m.uptime_days);      // kern.boottime exits 1
  EXPECT_FALSE(m.swap_used_bytes);  // vm.swapusage exits 1
}

TEST(DoctorMachine, AppleSiliconAndMemoryEdges) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> answers;
    bool missing_programs;
    std::optional<bool> apple_silicon;
    std::optional<uint64_t> ram_bytes;
  };
  // The arm64 key decides when it answers. When it fails, an answer from hw.model shows that
  // sysctl itself works, so the result is false; with neither it stays unknown. The overflowing
  // memory value is 2^64, one above the largest 64-bit number, and is refused rather than wrapped.
  const Case cases[] = {
      {"arm64 key says 0", {{"sysctl -n hw.optional.arm64", "0\n"}}, false, false, std::nullopt},
      {"Intel: no arm64 key, model answers",
       {{"sysctl -n hw.model", "MacBookPro16,1\n"}, {"sysctl -n hw.memsize", "8589934592"}},
       false,
       false,
       8589934592},
      {"sysctl fails entirely", {}, false, std::nullopt, std::nullopt},
      {"sysctl missing", {}, true, std::nullopt, std::nullopt},
      {"memory followed by a word",
       {{"sysctl -n hw.memsize", "17179869184 bytes"}},
       false,
       std::nullopt,
       std::nullopt},
      {"memory overflows",
       {{"sysctl -n hw.memsize", "18446744073709551616"}},
       false,
       std::nullopt,
       std::nullopt},
      {"memory is a lone sign", {{"sysctl -n hw.memsize", "+"}}, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = std::make_shared<ScriptedSystem>();
    system->missing_programs = c.missing_programs;
    for (const auto& [call, out] : c.answers) system->answer(call, out);
    const MachineInfo m = probe_machine(testing::scripted_context(system), 0);
    EXPECT_EQ(m.apple_silicon, c.apple_silicon);
    EXPECT_EQ(m.ram_bytes, c.ram_bytes);
    // The readable text and the byte count must be present or absent together.
    EXPECT_EQ(m.ram.has_value(), m.ram_bytes.has_value());
  }
}

TEST(DoctorMachine, BlankOutputIsNoAnswer) {
  auto system = std::make_shared<ScriptedSystem>();
  // The command succeeds here, but output made only of white space is treated like no output.
  system->answer("sw_vers -productVersion", " \n\t\n");
  system->answer("sysctl -n hw.model", "   \n");
  const auto ctx = testing::scripted_context(system);
  EXPECT_FALSE(probe_machine(ctx, 0).macos);
  EXPECT_FALSE(sysctl_value(ctx, "hw.model"));
}

TEST(DoctorProbe, ProgramOutputOnlyOnSuccess) {
  auto system = std::make_shared<ScriptedSystem>();
  // The third argument is the exit code. Output printed before a failure is dropped, so partial
  // text cannot pass for an answer.
  system->answer("sysctl -n a", "partial", 1);
  system->answer("sysctl -n b", "killed", -1);
  system->answer("sysctl -n c", "fine\n");
  const auto ctx = testing::scripted_context(system);
  EXPECT_FALSE(program_stdout(ctx, "sysctl", {"-n", "a"}));
  EXPECT_FALSE(program_stdout(ctx, "sysctl", {"-n", "b"}));
  // The newline is kept at this level, so trimming is left to the code that uses the output.
  EXPECT_EQ(program_stdout(ctx, "sysctl", {"-n", "c"}), "fine\n");
  system->missing_programs = true;
  EXPECT_FALSE(program_stdout(ctx, "sysctl", {"-n", "d"}));
}

TEST(DoctorProbe, CheckedArithmetic) {
  // UINT64_MAX / 1024 is 18014398509481983, the largest factor whose product with 1024 still fits.
  // One more gives exactly 2^64 and must be refused.
  EXPECT_EQ(checked_mul(UINT64_MAX / 1024, 1024), UINT64_MAX / 1024 * 1024);
  EXPECT_FALSE(checked_mul(UINT64_MAX / 1024 + 1, 1024));
  EXPECT_FALSE(checked_add(UINT64_MAX, 1));
  EXPECT_EQ(parse_unsigned("ff", 16), 255u);
  // The number parsers do not skip spaces or ignore trailing text, so callers have to trim first.
  // One leading plus is allowed for decimals, a second sign is not.
  EXPECT_FALSE(parse_unsigned("++1"));
  EXPECT_FALSE(parse_unsigned("-1"));
  EXPECT_FALSE(parse_unsigned(" 1"));
  EXPECT_EQ(parse_decimal("+20"), 20.0);
  EXPECT_FALSE(parse_decimal("+-20"));
  EXPECT_FALSE(parse_decimal("20 GB"));
  EXPECT_FALSE(parse_decimal(""));
}

}  // namespace
}  // namespace sorvane
