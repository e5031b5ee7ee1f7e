/*
 * Checks how raw system data becomes facts about Lightroom: executable bytes into architecture
 * names, property list values into text, process flags and memory figures into a running state,
 * and an app bundle on disk into install details. The pure parsers are fed tables of literal
 * inputs. The probes run against a scripted system, where program output is registered under the
 * full command line before the probe is called, and they write their results into a LightroomInfo
 * passed in by the test. The small byte builders at the top produce the executable headers for
 * both the parser table and the bundle written to the sandbox.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "doctor/lightroom_probe.hpp"
#include "doctor_test_support.hpp"
#include "sandbox.hpp"

namespace sorvane {
namespace {

using testing::ScriptedSystem;

// Most significant byte first: 0x0100000C becomes the bytes 01 00 00 0C. The universal header
// needs this order on any host, so the value is shifted rather than copied from memory.
std::string be(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// Least significant byte first: 0x0100000C becomes 0C 00 00 01, the order the thin headers with a
// CF or CE first byte are built in below.
std::string le(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A universal header: magic, count, then `count` entries of `entry` bytes each.
std::string fat(const std::vector<uint32_t>& types, uint32_t count, bool wide) {
  std::string b = wide ? std::string("\xCA\xFE\xBA\xBF", 4) : std::string("\xCA\xFE\xBA\xBE", 4);
  // The count is written as passed and is not taken from the list, so a caller has to keep the two
  // in agreement unless a mismatch is wanted.
  b += be(count);
  for (uint32_t t : types) {
    std::string e = be(t);
    // Only the leading type word of an entry carries data. Zeros fill the rest, so the next entry
    // starts 20 bytes later, or 32 in the wide form.
    e.resize(wide ? 32 : 20, '\0');
    b += e;
  }
  return b;
}

TEST(DoctorLightroom, ExecutableArchitectures) {
  std::vector<uint32_t> forty(40, 0x0100000C);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> names;
  };
  // The cut rows depend on exact offsets. Entries start at byte 8 and are 20 bytes apart, so 32
  // bytes hold the type words at 8 and at 28 but not the one at 48, which leaves two names.
  // Cutting at 11 bytes leaves the first type word one byte short, and the result is empty. An
  // unknown type is not dropped but named by its hexadecimal value, and repeated types are not
  // merged, as the 16 equal names show.
  const Case cases[] = {
      {"universal x86_64 and arm64", fat({0x01000007, 0x0100000C}, 2, false), {"x86_64", "arm64"}},
      {"universal 64-bit form", fat({0x0100000C, 7}, 2, true), {"arm64", "i386"}},
      {"other cpu type", fat({0x12}, 1, false), {"cpu0x12"}},
      {"claims 40 entries, 16 looked at", fat(forty, 40, false),
       std::vector<std::string>(16, "arm64")},
      {"entries beyond the bytes read are skipped",
       fat({7, 7, 7}, 3, false).substr(0, 32),
       {"i386", "i386"}},
      {"count 0", fat({}, 0, false), {}},
      {"universal shorter than 12 bytes", fat({7}, 1, false).substr(0, 11), {}},
      {"thin arm64", std::string("\xCF\xFA\xED\xFE", 4) + le(0x0100000C), {"arm64"}},
      {"thin 32-bit i386", std::string("\xCE\xFA\xED\xFE", 4) + le(7), {"i386"}},
      {"thin but only the magic", std::string("\xCF\xFA\xED\xFE", 4), {}},
      {"big-endian thin", std::string("\xFE\xED\xFA\xCF", 4) + be(0x0100000C), {}},
      {"script", "#!/bin/sh\nexec true\n", {}},
      {"three bytes", "\xCA\xFE\xBA", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(executable_architectures(c.bytes), c.names);
  }
}

TEST(DoctorLightroom, PlistValueText) {
  // Sets the kind and leaves the payload fields at their defaults. That is enough for the
  // dictionary, array, data and date rows, which must give no text whatever they hold.
  auto scalar = [](PlistValue::Kind kind) {
    PlistValue v;
    v.kind = kind;
    return v;
  };
  PlistValue yes = scalar(PlistValue::Kind::Boolean);
  yes.boolean = true;
  PlistValue two = scalar(PlistValue::Kind::Real);
  two.real = 2.0;
  PlistValue tenth = scalar(PlistValue::Kind::Real);
  tenth.real = 0.1;
  PlistValue big = scalar(PlistValue::Kind::Real);
  big.real = 1e21;
  PlistValue minus = scalar(PlistValue::Kind::Integer);
  minus.integer = -42;
  PlistValue text = scalar(PlistValue::Kind::String);
  text.text = "never";
  struct Case {
    const char* name;
    PlistValue value;
    std::optional<std::string> text;
  };
  // A real with a whole value loses its decimal point, so 2.0 reads "2", and 1e21 is spelled out
  // as a 1 with 21 zeros. Kinds without a simple text form give nullopt, not an empty string.
  const Case cases[] = {
      {"boolean", yes, "true"},
      {"whole real", two, "2"},
      {"fraction", tenth, "0.1"},
      {"large real without exponent", big, "1000000000000000000000"},
      {"negative integer", minus, "-42"},
      {"string", text, "never"},
      {"dictionary", scalar(PlistValue::Kind::Dict), std::nullopt},
      {"array", scalar(PlistValue::Kind::Array), std::nullopt},
      {"data", scalar(PlistValue::Kind::Data), std::nullopt},
      {"date", scalar(PlistValue::Kind::Date), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plist_value_text(c.value), c.text);
  }
}

TEST(DoctorLightroom, RosettaFlag) {
  struct Case {
    const char* word;
    std::optional<bool> translated;
  };
  // The words are read as hexadecimal with or without 0x. The rows agree with a test of bit
  // 0x20000: 24004 has it set, 4004 does not. A doubled prefix, surrounding spaces and a plus sign
  // are tolerated, while a word without digits gives nullopt rather than false.
  const Case cases[] = {
      {"4004", false},      {"0x4004", false},    {"24004", true},  {"0x24004", true},
      {"0x0x20000", true},  {" 20000 ", true},    {"+20000", true}, {"", std::nullopt},
      {"0x", std::nullopt}, {"zz", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(parse_rosetta_flag(c.word), c.translated);
  }
}

TEST(DoctorLightroom, RunningProcessFigures) {
  struct Case {
    const char* name;
    std::string pgrep;
    std::string ps;
    std::optional<bool> rosetta;
    std::optional<uint64_t> memory;
  };
  // The second ps column counts units of 1024 bytes: 2457600 * 1024 = 2516582400. In the overflow
  // row the figure is 2^54, and times 1024 that is 2^64, one more than 64 bits hold, so memory
  // stays absent while the flags are still used. When pgrep lists two processes, the first one,
  // 742, is the one passed to ps.
  const Case cases[] = {
      {"native", "742\r\n743\n", "    4004 2457600\n", false, 2516582400},
      {"translated", "742\n", "  24004   1024\n", true, 1048576},
      {"flags only", "742\n", "4004\n", false, std::nullopt},
      {"rss overflows", "742\n", "4004 18014398509481984\n", false, std::nullopt},
      {"exited before pgrep", "", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = std::make_shared<ScriptedSystem>();
    auto ctx = testing::scripted_context(system);
    ctx.lr_app = "Adobe Adobe Lightroom Classic";  // both leading words go
    // An empty column leaves the command without a scripted answer. The bracketed first letter is
    // a regular expression class that matches the same letter, so the pattern does not match its
    // own text on a command line.
    if (!c.pgrep.empty())
      system->answer("pgrep -f [L]ightroom Classic.app/Contents/MacOS/", c.pgrep);
    if (!c.ps.empty()) system->answer("ps -o flags=,rss= -p 742", c.ps);
    LightroomInfo info;
    info.running = true;
    probe_lightroom_process(ctx, info);
    EXPECT_EQ(info.running_under_rosetta, c.rosetta);
    EXPECT_EQ(info.memory_bytes, c.memory);
    // The probe adds figures but must not take back the running state set by the caller, even when
    // the process is gone by the time pgrep looks.
    EXPECT_TRUE(info.running);
  }
}

TEST(DoctorLightroom, Installation) {
  testkit::Sandbox box;
  auto ctx = testing::scripted_context(std::make_shared<ScriptedSystem>());
  ctx.lr_app_path = box.root() / "Lightroom.app";
  const fs::path info_plist = ctx.lr_app_path / "Contents" / "Info.plist";

  LightroomInfo missing;
  probe_lightroom_install(ctx, missing);
  EXPECT_FALSE(missing.installed);
  // The path that was looked at is recorded even when nothing is there, so a report can still name
  // it.
  EXPECT_EQ(missing.app_path, ctx.lr_app_path);

  box.write_file(info_plist,
                 "{ CFBundleExecutable = \"Lightroom\"; CFBundleShortVersionString = \"14.1\"; "
                 "LSMinimumSystemVersion = \"13.0.0\"; }");
  // The file name must equal CFBundleExecutable above, since that is how the probe finds the
  // executable. The 8000 zero bytes make the file much longer than its header and must not add any
  // names.
  box.write_file(ctx.lr_app_path / "Contents" / "MacOS" / "Lightroom",
                 fat({0x01000007, 0x0100000C}, 2, false) + std::string(8000, '\0'));
  LightroomInfo text_form;
  probe_lightroom_install(ctx, text_form);
  EXPECT_TRUE(text_form.installed);
  EXPECT_EQ(text_form.version, "14.1");
  EXPECT_EQ(text_form.minimum_macos, "13.0.0");
  EXPECT_EQ(text_form.architectures, (std::vector<std::string>{"x86_64", "arm64"}));

  // A version stored as a number is not a version text; an executable named with a
  // leading "/" is looked for inside the bundle, not at the root.
  box.write_file(info_plist,
                 "<?xml version=\"1.0\"?><plist><dict><key>CFBundleShortVersionString</key>"
                 "<real>14.1</real><key>CFBundleExecutable</key><string>/bin/sh</string>"
                 "</dict></plist>");
  // Joining paths with std::filesystem replaces the left side when the right side is absolute, so
  // the leading slash has to be dealt with before the join. Inside this bundle there is no bin/sh,
  // hence no architectures, yet the app still counts as installed.
  LightroomInfo odd;
  probe_lightroom_install(ctx, odd);
  EXPECT_TRUE(odd.installed);
  EXPECT_FALSE(odd.version);
  EXPECT_TRUE(odd.architectures.empty());

  // The executable is still on disk here. A property list whose root is an array is enough to make
  // the app count as not installed.
  box.write_file(info_plist, "( not, a, dictionary )");
  LightroomInfo not_dict;
  probe_lightroom_install(ctx, not_dict);
  EXPECT_FALSE(not_dict.installed);
}

TEST(DoctorLightroom, PreferenceValues) {
  auto prefs = parse_plist("{ GPUManagerPref = { a = b; }; AgPreviewCache_discardAfter = never; }");
  ASSERT_TRUE(prefs);
  LightroomInfo info;
  read_lightroom_pref_values(&*prefs, info);
  EXPECT_FALSE(info.gpu_setting);  // a dictionary has no text
  EXPECT_FALSE(info.standard_preview_size);
  EXPECT_EQ(info.discard_1to1_previews, "never");
  LightroomInfo none;
  // A null pointer stands for absent preferences and leaves the fields unset.
  read_lightroom_pref_values(nullptr, none);
  EXPECT_FALSE(none.discard_1to1_previews);
}

TEST(DoctorLightroom, FirstRunningApp) {
  auto system = std::make_shared<ScriptedSystem>();
  // Answers exist for the second and third candidates, so the result also shows that list order
  // decides. The returned name is the part before ".app", or the whole entry when it has none, as
  // with Bridge.
  system->answer("pgrep -f [A]dobe Photoshop 2025.app/Contents/MacOS", "900\n");
  system->answer("pgrep -f [B]ridge", "901\n");
  const auto ctx = testing::scripted_context(system);
  EXPECT_EQ(first_running_app(ctx, {"Lightroom Classic.app/Contents/MacOS",
                                    "Adobe Photoshop 2025.app/Contents/MacOS", "Bridge"}),
            "Adobe Photoshop 2025");
  EXPECT_EQ(system->calls.size(), 2u);  // stops at the first running one
  EXPECT_EQ(first_running_app(ctx, {"Bridge"}), "Bridge");
  EXPECT_FALSE(first_running_app(ctx, {"Lightroom Classic.app/Contents/MacOS"}));
  // A pgrep that cannot be run gives the same absent result as a pgrep that finds nothing.
  system->missing_programs = true;
  EXPECT_FALSE(first_running_app(ctx, {"Lightroom Classic.app/Contents/MacOS"}));
}

}  // namespace
}  // namespace sorvane
