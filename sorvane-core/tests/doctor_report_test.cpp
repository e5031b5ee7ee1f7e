/*
 * Checks how a finished checkup report is written out, once as JSON and once as plain text, and
 * how the result of a fix is written as JSON. The tests start from a nearly empty report, add the
 * parts under test and compare the output with exact strings, because key order, null values and
 * spacing are part of the format. Paths get special care, since a file name may hold bytes that
 * are not valid UTF-8: the report refuses them with an error, while the fix result replaces them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "doctor/report.hpp"
#include "foundation/error.hpp"

namespace sorvane {
namespace {

// Fills the plain text and path fields and leaves the lists and optional values empty, so a test
// can tell its own additions from the defaults.
CheckupReport empty_report() {
  CheckupReport r;
  r.app = "VEK Kestrune";
  r.version = "0.2.0";
  r.checked_at = "2025-05-01 09:30";
  r.lightroom.app_path = "/Applications/Adobe Lightroom Classic/Adobe Lightroom Classic.app";
  r.camera_raw_cache.path = "/Users/me/Library/Caches/Adobe Camera Raw 2";
  r.privacy = "Checked on this Mac only. Nothing was changed and nothing was sent anywhere.";
  return r;
}

TEST(DoctorReport, NumbersAndAbsentValues) {
  CheckupReport r = empty_report();
  VolumeInfo v;
  v.label = "your Mac's main drive";
  v.path = "/Users/me";
  v.mount = "/";
  // Both figures are 0, so no percentage can be formed. The field is left unset and has to be
  // printed as null, not as 0.
  v.free_bytes = 0;
  v.total_bytes = 0;
  v.free = "0 bytes";
  r.volumes.push_back(v);
  r.adobe_processes.push_back({"Creative Cloud", 412, 0.0, 1024});
  r.camera_raw_cache.max_gb = 20.0;
  // JSON has no way to write NaN, so this share must come out as null, while the 0.0 of the
  // process above stays a number.
  r.adobe_processes.push_back({"CoreSync", 610, std::numeric_limits<double>::quiet_NaN(), 0});
  const std::string doc = checkup_report_json(r).dump();
  // The document is searched as text because parsing it again would hide the difference between
  // 20.0 and 20. The comma in some patterns marks the end of the number.
  EXPECT_NE(doc.find(R"("free_pct":null)"), std::string::npos);
  EXPECT_NE(doc.find(R"("cpu_pct":0.0,)"), std::string::npos);
  EXPECT_NE(doc.find(R"("max_gb":20.0,)"), std::string::npos);
  EXPECT_NE(doc.find(R"("cpu_pct":null)"), std::string::npos);
  // The machine part was not filled in. Its keys are still printed, with null values, so a reader
  // can count on them being there.
  EXPECT_NE(doc.find(R"("ram_bytes":null,"ram":null)"), std::string::npos);
}

TEST(DoctorReport, FindingsAndActionsInTheirKeyOrder) {
  CheckupReport r = empty_report();
  // The values are matched to fields by position: id, level, title, detail, fix, then actions. A
  // field added in the middle of the struct would shift them.
  r.findings.push_back({"catalog.stale-lock",
                        "warning",
                        "T",
                        "D",
                        std::nullopt,
                        {{"reveal-catalog", "Show", "reveal", std::nullopt, false}}});
  const auto j = checkup_report_json(r);
  EXPECT_EQ(j["findings"][0].dump(),
            R"({"id":"catalog.stale-lock","level":"warning","title":"T","detail":"D","fix":null,)"
            R"("actions":[{"id":"reveal-catalog","label":"Show","kind":"reveal","confirm":null,)"
            R"("needs_lightroom_closed":false}]})");
  // Walking the object gives the keys in the order it stores them. An object that sorts its keys
  // would put "catalog" before "version" and fail here.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "version", "checked_at", "summary", "machine",
                                            "lightroom", "catalog", "camera_raw_cache", "volumes",
                                            "adobe_processes", "crashes", "findings", "tips",
                                            "privacy"}));
}

TEST(DoctorReport, PathsThatAreNotUtf8StopPrinting) {
  // The byte E9 opens a three-byte UTF-8 sequence, but no continuation bytes follow, so the path
  // is invalid.
  const std::string bad = "/Users/me/Caf\xe9";
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas below capture nothing and get the
    // report and the bad path as arguments.
    void (*spoil)(CheckupReport&, const std::string&);
  };
  const Case cases[] = {
      {"app_path", [](CheckupReport& r, const std::string& p) { r.lightroom.app_path = p; }},
      {"catalog",
       [](CheckupReport& r, const std::string& p) {
         // Here the bad byte sits in the middle of the path, with more text after it. This is why
         // the check below compares only the start of the message.
         r.catalog.catalog = CatalogRef{"Cat", p + "/Cat.lrcat", true};
       }},
      {"lock_file", [](CheckupReport& r, const std::string& p) { r.catalog.lock_file = p; }},
      {"wal_file", [](CheckupReport& r, const std::string& p) { r.catalog.wal_file = p; }},
      {"cache", [](CheckupReport& r, const std::string& p) { r.camera_raw_cache.path = p; }},
      {"volume",
       [](CheckupReport& r, const std::string& p) {
         VolumeInfo v;
         v.path = p;
         r.volumes.push_back(v);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh report for each case keeps a single bad path in it, so the error can come from no
    // other field.
    CheckupReport r = empty_report();
    c.spoil(r, bad);
    try {
      checkup_report_json(r);
      // Reached only when nothing was thrown. Without this line a report that printed the bad path
      // would pass unnoticed.
      ADD_FAILURE() << "printed";
    } catch (const Error& e) {
      // The message must itself be printable, so the bad byte shows up in it as U+FFFD, the bytes
      // EF BF BD.
      EXPECT_TRUE(e.one_line().starts_with(
          "path contains invalid UTF-8 characters: /Users/me/Caf\xEF\xBF\xBD"))
          << e.one_line();
    }
  }
}

TEST(DoctorReport, TextForm) {
  CheckupReport r = empty_report();
  // The headline is printed as stored. It still says 1 thing after five findings are added below,
  // so the text writer does not count them itself.
  r.summary.headline = "1 thing could make Lightroom slow.";
  EXPECT_EQ(
      checkup_report_text(r),
      "Lightroom checkup (2025-05-01 09:30)\n1 thing could make Lightroom slow.\n\n\n" + r.privacy);

  r.findings.push_back({"space./", "problem", "Low space", "Only 1 GB.", "Free some space.", {}});
  r.findings.push_back(
      {"catalog.stale-lock",
       "warning",
       "Lock",
       "Left behind.",
       std::nullopt,
       {{"reveal-catalog", "Show the catalog", "reveal", std::nullopt, false},
        {"remove-stale-lock", "Move the lock to the Trash", "trash", "Sure?", true}}});
  r.findings.push_back({"lr.version", "info", "Version", "14.1.", std::nullopt, {}});
  r.findings.push_back({"crash.none", "ok", "No crashes", "None.", std::nullopt, {}});
  // A level outside the known words falls back to the [ok] mark instead of failing or losing the
  // finding.
  r.findings.push_back({"odd", "fine", "Odd", "Other word.", std::nullopt, {}});
  r.tips.push_back({"batches", "Import in batches", "A few hundred at a time.", true});
  // The last field decides whether a tip appears in the text form. This one is false, so
  // "Optimize" is missing from the expected output.
  r.tips.push_back({"optimize", "Optimize", "Now and then.", false});
  EXPECT_EQ(checkup_report_text(r),
            "Lightroom checkup (2025-05-01 09:30)\n"
            "1 thing could make Lightroom slow.\n"
            "\n[!!] Low space\n     Only 1 GB.\n     Fix: Free some space."
            "\n[! ] Lock\n     Left behind."
            "\n     (Show the catalog: sorvane doctor --fix reveal-catalog)"
            "\n     (Move the lock to the Trash: sorvane doctor --fix remove-stale-lock)"
            "\n[i ] Version\n     14.1."
            "\n[ok] No crashes\n     None."
            "\n[ok] Odd\n     Other word."
            "\n\nTips for big sessions:\n  - Import in batches: A few hundred at a time."
            "\n\n" +
                r.privacy);
}

TEST(DoctorReport, FixResultDocument) {
  // Unlike the report, this document replaces a bad byte with U+FFFD and does not throw, so the
  // outcome of the fix can still be printed.
  FixResult result{true, "clear-acr-cache", "Moved to the Trash.", {"/Users/me/Caf\xe9"}};
  EXPECT_EQ(fix_result_json(result).dump(),
            "{\"ok\":true,\"action\":\"clear-acr-cache\",\"message\":\"Moved to the Trash.\","
            "\"trashed\":[\"/Users/me/Caf\xEF\xBF\xBD\"]}");
}

}  // namespace
}  // namespace sorvane
