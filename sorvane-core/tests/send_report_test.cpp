/*
 * Checks how the result of a send is told to the user: the message and log lines from
 * `send_summary`, the JSON object, and the plain text with its list of failed and skipped items.
 * Reports are filled in by hand on top of `report_with()`, so nothing is really sent and the paths
 * need not exist. `send_summary` writes `message` and `ok` into the report it is given, while the
 * tests of the JSON and text forms set the fields they need themselves.
 */
#include "send/send_report.hpp"

#include <gtest/gtest.h>

#include "foundation/json_output.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

constexpr const char* kTravel = "Going into the Lightroom catalog: Travel";
// Ends in a period, unlike `kTravel`, so the summary must add one after the other note but not
// after this one.
constexpr const char* kNoCatalog =
    "Going into whichever catalog Lightroom Classic opens next (it hasn't recorded one yet).";
// Begins with a space because it is joined straight onto the sentence before it.
constexpr const char* kClosed =
    " Lightroom isn't open right now: the photos are waiting safely and come in when you open it.";

// The catalog itself stays unset, which the JSON shows as null even when the note names one.
// Passing `running` as true keeps the sentence about a closed Lightroom out of the message.
SendReport report_with(const char* note, bool running) {
  SendReport r;
  r.destination.watched_folder = "/w";
  r.destination.catalog_note = note;
  r.destination.lightroom_running = running;
  return r;
}

// Names count up from /src/IMG_0.JPG, and no item has an id.
std::vector<FailedItem> failures(int n) {
  std::vector<FailedItem> items;
  for (int i = 0; i < n; ++i)
    items.push_back({"/src/IMG_" + std::to_string(i) + ".JPG", std::nullopt, "disk error"});
  return items;
}

TEST(SendSummary, MessageOkAndLogLinesFollowTheOutcome) {
  struct Case {
    const char* name;
    SendReport report;
    // Used in the message and also as the prefix of its log line.
    const char* noun;
    std::string message;
  };
  std::vector<Case> cases;
  {
    // Sizes are decimal: 48500000 bytes read as 48.5 MB. A plan ends with the bare note, with no
    // period added and no word about Lightroom being closed.
    SendReport r = report_with(kTravel, false);
    r.dry_run = true;
    r.requested = 12;
    r.estimate_bytes = 48500000;
    cases.push_back({"plan keeps the note as it is", r, "files",
                     "Ready to send 12 files (about 48.5 MB). Going into the Lightroom catalog: "
                     "Travel"});
  }
  {
    // The first number in the message is `sent`, the one in brackets is `files_delivered`; they
    // are equal here but differ in the photos case further down.
    SendReport r = report_with(kTravel, false);
    r.requested = r.sent = r.files_delivered = 12;
    cases.push_back({"all sent while Lightroom is closed", r, "files",
                     std::string("Sent 12 files (12 files) to Lightroom's Auto Import folder. "
                                 "Going into the Lightroom catalog: Travel.") +
                         kClosed});
  }
  {
    SendReport r = report_with(kNoCatalog, true);
    r.requested = r.sent = r.files_delivered = 3;
    cases.push_back({"a note ending in a period gets no second one", r, "files",
                     "Sent 3 files (3 files) to Lightroom's Auto Import folder. Going into "
                     "whichever catalog Lightroom Classic opens next (it hasn't recorded one "
                     "yet)."});
  }
  {
    SendReport r = report_with(kTravel, true);
    r.requested = 10;
    r.sent = r.files_delivered = 8;
    r.failed = failures(2);
    cases.push_back({"some failed", r, "files",
                     "Sent 8 files (8 files) to Lightroom's Auto Import folder. Going into the "
                     "Lightroom catalog: Travel. 2 could not be sent; see the list."});
  }
  {
    // Lightroom is closed here too, but with nothing delivered there are no waiting photos to
    // mention, so that sentence is left out.
    SendReport r = report_with(kTravel, false);
    r.requested = 3;
    r.failed = failures(3);
    cases.push_back({"every item failed", r, "files",
                     "Sent 0 files (0 files) to Lightroom's Auto Import folder. Going into the "
                     "Lightroom catalog: Travel. 3 could not be sent; see the list."});
  }
  // An empty request is no failure: `ok` is true and the message is logged as INFO.
  cases.push_back({"nothing requested", report_with(kTravel, false), "files", "Nothing to send."});
  {
    SendReport r = report_with(kTravel, false);
    r.requested = r.skipped_already_sent = 5;
    cases.push_back(
        {"all sent before", r, "photos", "Nothing new to send: all 5 were sent before."});
  }
  {
    // Of 5 requested, 2 were sent before and 3 go out as 4 files. The extra sentences come in a
    // fixed order, and their wording stays plural even for a count of 1.
    SendReport r = report_with(kTravel, false);
    r.requested = 5;
    r.skipped_already_sent = 2;
    r.sent = 3;
    r.files_delivered = 4;
    r.favorites_rated = 1;
    // A metadata failure is not a failed item, so the report is still ok.
    r.metadata_failures = {"IMG_1.HEIC: keywords"};
    cases.push_back({"photos with every extra sentence", r, "photos",
                     std::string("Sent 3 photos (4 files) to Lightroom's Auto Import folder. "
                                 "Going into the Lightroom catalog: Travel. 2 were skipped "
                                 "because they were sent before. 1 favorites arrive with 5 "
                                 "stars. Ratings/keywords couldn't be added to 1 files (the "
                                 "photos were still sent).") +
                         kClosed});
  }
  {
    // 5 requested less 2 sent before leaves 3 to send. An estimate of 999 is still given in bytes.
    SendReport r = report_with(kTravel, false);
    r.dry_run = true;
    r.requested = 5;
    r.skipped_already_sent = 2;
    r.files_delivered = 0;
    r.estimate_bytes = 999;
    cases.push_back({"a plan counts only what is new and adds no after-send sentences", r, "photos",
                     "Ready to send 3 photos (about 999 bytes). Going into the Lightroom catalog: "
                     "Travel"});
  }

  // Not const, because `send_summary` changes the report.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for each case gives it a log of its own, so lines from earlier cases can't be
    // counted.
    testkit::Sandbox sandbox;
    const fs::path log = sandbox.log_file();
    send_summary(c.report, log, c.noun);
    EXPECT_EQ(c.report.message, c.message);
    // Only failed items make a report not ok; skipped ones and metadata failures do not.
    const bool ok = c.report.failed.empty();
    EXPECT_EQ(c.report.ok, ok);
    // With failures, the summary line comes first and then one line per item, such as "not sent:
    // /src/IMG_0.JPG (disk error)".
    std::vector<std::string> errors;
    if (!ok) errors.push_back(std::string(c.noun) + ": " + c.message);
    for (const FailedItem& f : c.report.failed)
      errors.push_back("not sent: " + f.name + " (" + f.reason + ")");
    EXPECT_EQ(testing::log_messages(log, "ERROR"), errors);
    // The summary is logged at one level only, so a report with failures leaves no INFO line.
    EXPECT_EQ(testing::log_messages(log, "INFO"),
              ok ? std::vector<std::string>{std::string(c.noun) + ": " + c.message}
                 : std::vector<std::string>{});
  }
}

// Compared as text, so the order of the keys and the indentation count as well as the values.
TEST(SendReportJson, EveryKeyInOrderWithNullsAndEmptyArrays) {
  SendReport r = report_with(kNoCatalog, false);
  r.ok = false;
  r.requested = 2;
  r.sent = r.files_delivered = 1;
  // One item without an id and one with, to show null and a string side by side.
  r.failed = {{"/s/b.JPG", std::nullopt, "disk error"}, {"c.HEIC", std::string("ID/1"), "gone"}};
  r.skipped = {{"/s/notes.txt", "not a photo or video"}};
  r.estimate_bytes = 10;
  r.delivered = {"/w/a.JPG"};
  r.message = "m";
  EXPECT_EQ(pretty_json(send_report_json(r)), R"({
  "ok": false,
  "dry_run": false,
  "requested": 2,
  "skipped_already_sent": 0,
  "sent": 1,
  "files_delivered": 1,
  "favorites_rated": 0,
  "dropped_by_pair_policy": 0,
  "metadata_failures": [],
  "failed": [
    {
      "name": "/s/b.JPG",
      "id": null,
      "reason": "disk error"
    },
    {
      "name": "c.HEIC",
      "id": "ID/1",
      "reason": "gone"
    }
  ],
  "skipped": [
    {
      "path": "/s/notes.txt",
      "reason": "not a photo or video"
    }
  ],
  "estimate_bytes": 10,
  "destination": {
    "watched_folder": "/w",
    "catalog": null,
    "lightroom_running": false,
    "catalog_note": "Going into whichever catalog Lightroom Classic opens next (it hasn't recorded one yet)."
  },
  "delivered": [
    "/w/a.JPG"
  ],
  "message": "m"
})");
  // The text form leaves the id out and lists both kinds of item in the same way.
  EXPECT_EQ(
      send_report_text(r),
      "m\n  - /s/b.JPG: disk error\n  - c.HEIC: gone\n  - /s/notes.txt: not a photo or video");
}

std::vector<SkippedItem> skips(int n) {
  std::vector<SkippedItem> items;
  for (int i = 0; i < n; ++i)
    items.push_back({"/src/note" + std::to_string(i) + ".txt", "not a photo or video"});
  return items;
}

// The lines after the message, one "  - {path}: {reason}" each.
std::string skip_lines(int first, int last) {
  // `last` is not included: (0, 20) gives note0 to note19.
  std::string text;
  for (int i = first; i < last; ++i)
    text += "\n  - /src/note" + std::to_string(i) + ".txt: not a photo or video";
  return text;
}

TEST(SendReportText, SkippedItemsFollowTheFailedOnesUpToALimit) {
  struct Case {
    const char* name;
    std::vector<FailedItem> failed;
    std::vector<SkippedItem> skipped;
    std::string text;
    // An empty string means the sentence is checked and must be empty; nullopt means it isn't
    // checked.
    std::optional<std::string> sentence;  // what a one-line error adds, where checked
  };
  // At most 20 skipped items are listed and the rest are counted: 21 give 20 lines and "and 1
  // more", 500 give "and 480 more". In a path that isn't UTF-8, the byte E9 comes out as the
  // replacement character, EF BF BD.
  const std::vector<Case> cases = {
      {"nothing left out", {}, {}, "m", ""},
      {"a typo and an unreadable folder",
       {},
       {{"/s/Typo.JPG", "can't read: No such file or directory"},
        {"/s/Shoot/raw", "folder can't be read"}},
       "m\n  - /s/Typo.JPG: can't read: No such file or directory"
       "\n  - /s/Shoot/raw: folder can't be read",
       " Skipped: /s/Typo.JPG (can't read: No such file or directory); /s/Shoot/raw (folder "
       "can't be read)."},
      {"failed first, then skipped", failures(1), skips(1),
       "m\n  - /src/IMG_0.JPG: disk error" + skip_lines(0, 1),
       " Skipped: /src/note0.txt (not a photo or video)."},
      {"exactly as many as are listed", {}, skips(20), "m" + skip_lines(0, 20), std::nullopt},
      {"one more than are listed",
       {},
       skips(21),
       "m" + skip_lines(0, 20) + "\n  - and 1 more",
       std::nullopt},
      {"many more", {}, skips(500), "m" + skip_lines(0, 20) + "\n  - and 480 more", std::nullopt},
      {"a path that is not UTF-8",
       {},
       {{fs::path("/s/Caf\xE9.MRW"), "not a photo or video"}},
       "m\n  - /s/Caf\xEF\xBF\xBD.MRW: not a photo or video",
       " Skipped: /s/Caf\xEF\xBF\xBD.MRW (not a photo or video)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendReport r = report_with(kTravel, true);
    r.message = "m";
    r.failed = c.failed;
    r.skipped = c.skipped;
    EXPECT_EQ(send_report_text(r), c.text);
    if (c.sentence) {
      EXPECT_EQ(skipped_sentence(c.skipped), *c.sentence);
    }
  }
  // The one-line form has the same limit: of 23 items it names note0 to note19 and counts the
  // other 3.
  const std::string many = skipped_sentence(skips(23));
  EXPECT_TRUE(many.starts_with(" Skipped: /src/note0.txt (not a photo or video); "));
  EXPECT_TRUE(many.ends_with("; /src/note19.txt (not a photo or video); and 3 more.")) << many;
}

TEST(SendReportJson, CatalogObjectAndPathsThatAreNotUtf8) {
  SendReport r = report_with(kTravel, true);
  r.destination.catalog = CatalogRef{"Travel", "/p/Travel.lrcat", false};
  // JSON text must be UTF-8, so the stray byte has to be replaced, or the output could not be
  // parsed again below.
  r.delivered = {fs::path("/w/IMG_\xff.JPG")};
  const std::string text = pretty_json(send_report_json(r));
  // `ordered_json` keeps the keys as they were written. A plain json object would sort them,
  // putting "exists" first, and the comparison below would fail.
  const ordered_json doc = ordered_json::parse(text);
  EXPECT_EQ(doc["destination"]["catalog"].dump(),
            R"({"name":"Travel","path":"/p/Travel.lrcat","exists":false})");
  EXPECT_EQ(doc["delivered"][0], "/w/IMG_\xEF\xBF\xBD.JPG");
}

}  // namespace
}  // namespace sorvane
