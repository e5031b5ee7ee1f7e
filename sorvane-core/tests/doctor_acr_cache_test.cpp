/*
 * Checks how the doctor learns Camera Raw's cache settings and how much room the cache takes. The
 * tests climb in layers: acr_pref_attribute pulls one attribute out of raw text, folder_size adds
 * up a tree, and read_acr_cache_prefs joins both into a CameraRawCache. The tests that need files
 * work in their own sandbox and point the context's acr_prefs and acr_cache into it, so the
 * settings and folder come from the test's own setup.
 */
#include <gtest/gtest.h>

#include "doctor/acr_cache.hpp"
#include "doctor_test_support.hpp"
#include "sandbox.hpp"

namespace sorvane {
namespace {

TEST(DoctorAcrCache, PreferenceAttribute) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> value;
  };
  // A match needs the exact text crs:NegativeCachePath2=" and a closing double quote; anything
  // looser gives no value. Entities are decoded in one pass, so a&amp;lt;b becomes a&lt;b and not
  // a<b, and &apos; stays as written.
  const Case cases[] = {
      {"plain", R"(<rdf crs:NegativeCachePath2="/Volumes/Fast/ACR"/>)", "/Volumes/Fast/ACR"},
      {"entities decoded", R"(crs:NegativeCachePath2="/Volumes/Fast/ACR &amp; Cache")",
       "/Volumes/Fast/ACR & Cache"},
      {"decoded text not decoded again", R"(crs:NegativeCachePath2="a&amp;lt;b")", "a&lt;b"},
      {"all four", R"(crs:NegativeCachePath2="&quot;&lt;&gt;&amp;&apos;")", "\"<>&&apos;"},
      {"first occurrence wins", R"(crs:NegativeCachePath2="one" crs:NegativeCachePath2="two")",
       "one"},
      {"spaces around equals", R"(crs:NegativeCachePath2 = "/x")", std::nullopt},
      {"single quotes", R"(crs:NegativeCachePath2='/x')", std::nullopt},
      {"no closing quote", R"(crs:NegativeCachePath2="/x)", std::nullopt},
      {"other prefix", R"(xmp:NegativeCachePath2="/x")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(acr_pref_attribute(c.text, "NegativeCachePath2"), c.value);
  }
}

TEST(DoctorAcrCache, CacheSettings) {
  testkit::Sandbox box;
  auto ctx = testing::scripted_context(std::make_shared<testing::ScriptedSystem>());
  ctx.acr_prefs = box.root() / "Preferences.xmp";
  ctx.acr_cache = box.root() / "Default Cache";
  struct Case {
    const char* name;
    std::optional<std::string> prefs;  // nothing: no file
    bool found;
    std::string path;  // relative to the sandbox root
    std::optional<double> max_gb;
  };
  // A blank folder falls back to the default, while a real one keeps its trailing space. One
  // invalid byte makes the whole file count as not found, so even its readable size of 5 is
  // dropped.
  const Case cases[] = {
      {"no preferences file", std::nullopt, false, "Default Cache", std::nullopt},
      {"folder kept untrimmed, size trimmed",
       "crs:NegativeCachePath2=\"" + (box.root() / "Fast &amp; Cache ").native() +
           "\" crs:NegativeCacheMaximumSize=\" 20 \"",
       true, "Fast & Cache ", 20.0},
      {"blank folder, word as size",
       "crs:NegativeCachePath2=\"  \" crs:NegativeCacheMaximumSize=\"big\"", true, "Default Cache",
       std::nullopt},
      {"empty size", "crs:NegativeCacheMaximumSize=\"\"", true, "Default Cache", std::nullopt},
      {"not UTF-8", std::string("crs:NegativeCacheMaximumSize=\"5\" \xff"), false, "Default Cache",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file, or the case without preferences would read old text.
    // Removing a file that isn't there is not an error.
    fs::remove(ctx.acr_prefs);
    if (c.prefs) box.write_file(ctx.acr_prefs, *c.prefs);
    const CameraRawCache cache = read_acr_cache_prefs(ctx);
    EXPECT_EQ(cache.prefs_found, c.found);
    EXPECT_EQ(cache.path, box.root() / c.path);
    EXPECT_EQ(cache.max_gb, c.max_gb);
  }
}

TEST(DoctorAcrCache, FolderSize) {
  testkit::Sandbox box;
  const fs::path cache = box.root() / "cache";
  // 1000 + 24 bytes make the 1024 expected below; following either link would add 5000.
  box.write_file(cache / "a.dat", std::string(1000, 'a'));
  box.write_file(cache / "deep/er/b.dat", std::string(24, 'b'));
  box.write_file(box.root() / "outside/big.dat", std::string(5000, 'x'));
  fs::create_symlink(box.root() / "outside", cache / "link-to-folder");
  fs::create_symlink(box.root() / "outside/big.dat", cache / "link-to-file");
  fs::create_directories(cache / "empty");
  EXPECT_EQ(folder_size(cache), 1024u);  // links inside are neither followed nor counted
  EXPECT_EQ(folder_size(cache / "a.dat"), 1000u);
  EXPECT_EQ(folder_size(box.root() / "missing"), 0u);
  fs::create_symlink(cache, box.root() / "cache-link");
  EXPECT_EQ(folder_size(box.root() / "cache-link"), 0u);  // the folder itself is a link
}

TEST(DoctorAcrCache, UsedBytesOfTheFolderInEffect) {
  testkit::Sandbox box;
  auto ctx = testing::scripted_context(std::make_shared<testing::ScriptedSystem>());
  ctx.acr_prefs = box.root() / "missing.xmp";
  ctx.acr_cache = box.root() / "cache";
  box.write_file(ctx.acr_cache / "Cache0001.dat", std::string(300, 'x'));
  EXPECT_EQ(read_acr_cache_prefs(ctx).used_bytes, 300u);
  // The preferences stay missing, so the default folder is still the one measured, and once gone
  // it counts as 0 bytes.
  fs::remove_all(ctx.acr_cache);
  EXPECT_EQ(read_acr_cache_prefs(ctx).used_bytes, 0u);
}

}  // namespace
}  // namespace sorvane
