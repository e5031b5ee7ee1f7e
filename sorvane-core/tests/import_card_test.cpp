// The verification step of a card backup, driven directly so a test can change a copy
// (or the card file) between the copy and its check, and card files that share a ledger
// key, with a copy held back by the copy seam.

#include "cards/import_card.hpp"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <fstream>
#include <set>

#include "cards/card_ledger.hpp"
#include "foundation/copy_seam.hpp"
#include "foundation/error.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

TEST(ImportVerify, ACopyChangedBeforeItsCheckIsAProblemNotAVerifiedCopy) {
  for (VerifyMethod method : {VerifyMethod::Sha256, VerifyMethod::Bytes}) {
    SCOPED_TRACE(spelling(method));
    testkit::Sandbox sb;
    auto system = std::make_shared<testkit::ScriptedSystem>();
    RunContext ctx = testing::fake_context(sb, system);
    fs::path card = sb.make_card("CARD");
    sb.write_file(card / "DCIM" / "IMG_0001.CR3", "original bytes");
    sb.write_file(card / "DCIM" / "IMG_0002.CR3", "untouched");

    ImportOptions options;
    options.backup_folder = sb.root() / "Backup";
    options.send = false;
    options.verify = method;
    options.before_verify = [](const fs::path& copy, const fs::path& written) {
      if (copy.filename() != "IMG_0001.CR3") return;
      std::FILE* f = std::fopen(written.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fputc('X', f);  // one changed byte, same size
      std::fclose(f);
    };
    ImportReport report = import_card(ctx, options, false);

    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.backed_up, 1u);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].file, "IMG_0001.CR3");
    EXPECT_NE(report.problems[0].reason.find("did not verify; keep this card and try again"),
              std::string::npos)
        << report.problems[0].reason;
    EXPECT_EQ(report.verified_copies, 1u);
    EXPECT_FALSE(report.safe_to_format);
    // The copy that failed never got a name, and left nothing behind.
    std::vector<std::string> copies;
    for (auto& e : fs::recursive_directory_iterator(*options.backup_folder))
      if (e.is_regular_file()) copies.push_back(e.path().filename());
    EXPECT_EQ(copies, std::vector<std::string>{"IMG_0002.CR3"});
  }
}

// Every regular file under `folder` by name, with its bytes; hidden temporaries included.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    out[it->path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

void set_mtime(const fs::path& p, time_t when) {
  const struct timeval tv[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

TEST(ImportVerify, ACardFileRewrittenInPlaceDuringItsCopyFailsAndLeavesNoCopyNamed) {
  for (VerifyMethod method : {VerifyMethod::Sha256, VerifyMethod::Bytes}) {
    SCOPED_TRACE(spelling(method));
    testkit::Sandbox sb;
    auto system = std::make_shared<testkit::ScriptedSystem>();
    RunContext ctx = testing::fake_context(sb, system);
    const fs::path card = sb.make_card("CARD");
    const fs::path changing = card / "DCIM" / "IMG_0001.CR3";
    sb.write_file(changing, "bytes as the copy began");
    sb.write_file(card / "DCIM" / "IMG_0002.CR3", "untouched");

    ImportOptions options;
    options.backup_folder = sb.root() / "Backup";
    options.send = false;
    options.verify = method;
    // The copy is whole and flushed; the card file is rewritten in place, same size,
    // before the copy is read back (the camera, or another program, writing to it).
    options.before_verify = [&](const fs::path& copy, const fs::path&) {
      if (copy.filename() != "IMG_0001.CR3") return;
      std::FILE* f = std::fopen(changing.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fputs("BYTES", f);
      std::fclose(f);
    };
    const ImportReport report = import_card(ctx, options, false);

    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.backed_up, 1u);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].file, "IMG_0001.CR3");
    EXPECT_EQ(report.problems[0].reason,
              "backup failed: " + changing.native() + " changed while it was being copied");
    EXPECT_EQ(report.verified_copies, 1u);
    EXPECT_FALSE(report.safe_to_format);
    EXPECT_EQ(files_under(*options.backup_folder),
              (std::map<std::string, std::string>{{"IMG_0002.CR3", "untouched"}}));
    EXPECT_EQ(read_card_ledger(sb.support_dir()).entries.size(), 1u);

    // Left alone, the file is backed up whole by the next run.
    options.before_verify = nullptr;
    const ImportReport rerun = import_card(ctx, options, false);
    EXPECT_TRUE(rerun.safe_to_format) << rerun.message;
    EXPECT_EQ(files_under(*options.backup_folder).at("IMG_0001.CR3"), "BYTES as the copy began");
  }
}

// Two photos of one name, size and second in two folders of a card: one ledger key. The
// first run cannot read the second (the copy seam fails it); the rerun must back it up
// and count it by its own copy, never by the first one's row.
TEST(ImportSharedKey, AFileSharingAKeyIsBackedUpByItsOwnCopyAfterAnUnreadableFirstRun) {
  struct Case {
    const char* name;
    std::string first, second;  // the two photos' bytes, of one size
  };
  const Case cases[] = {
      {"different photos", "photo taken first", "photo taken later"},
      {"the same bytes twice", "one photo, twice", "one photo, twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox sb;
    auto system = std::make_shared<testkit::ScriptedSystem>();
    RunContext ctx = testing::fake_context(sb, system);
    const fs::path card = sb.make_card("CARD");
    const fs::path a = card / "DCIM" / "100CANON" / "IMG_0001.CR3";
    const fs::path b = card / "DCIM" / "101CANON" / "IMG_0001.CR3";
    sb.write_file(a, c.first);
    sb.write_file(b, c.second);
    set_mtime(a, 1714521600);
    set_mtime(b, 1714521600);

    ImportOptions options;
    options.backup_folder = sb.root() / "Backup";
    options.send = false;
    ImportReport first;
    {
      copy_seam::Installed unreadable([&](const fs::path& source) {
        if (source == b) throw Error("can't read " + b.native() + ": Input/output error");
      });
      first = import_card(ctx, options, false);
    }
    EXPECT_EQ(first.backed_up, 1u);
    EXPECT_EQ(first.verified_copies, 1u);
    EXPECT_FALSE(first.safe_to_format);

    const ImportReport rerun = import_card(ctx, options, false);
    EXPECT_TRUE(rerun.ok) << rerun.message;
    EXPECT_EQ(rerun.skipped_already_imported, 1u);
    EXPECT_EQ(rerun.selected, 1u);
    EXPECT_EQ(rerun.backed_up, 1u);
    EXPECT_EQ(rerun.verified_copies, 2u);
    EXPECT_TRUE(rerun.safe_to_format) << rerun.safety;
    // Two copies, one for each photo.
    std::multiset<std::string> copies;
    for (const auto& [name, bytes] : files_under(*options.backup_folder)) copies.insert(bytes);
    EXPECT_EQ(copies, (std::multiset<std::string>{c.first, c.second}));

    // The row now names the second photo's copy: the first still counts by its own, and
    // a later run copies nothing again.
    const ImportReport third = import_card(ctx, options, false);
    EXPECT_EQ(third.backed_up, 0u);
    EXPECT_EQ(third.verified_copies, 2u);
    EXPECT_TRUE(third.safe_to_format) << third.safety;
    EXPECT_EQ(files_under(*options.backup_folder).size(), 2u);
  }
}

// Two photos of one name from two folders of a card, sent without a backup: the second is
// numbered after the first in the watched folder, unless the first could not be copied
// for sending, when the second takes the plain name as if the first had not been there.
TEST(ImportSend, ASameNamedPhotoTakesTheNameOfOneThatCouldNotBeCopied) {
  struct Case {
    const char* name;
    bool first_fails;
    std::map<std::string, std::string> watched;  // afterwards
  };
  const Case cases[] = {
      {"both copied", false, {{"IMG_0001.CR3", "first"}, {"IMG_0001-1.CR3", "second"}}},
      {"the first not copied", true, {{"IMG_0001.CR3", "second"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox sb;
    RunContext ctx = testing::fake_context(sb, std::make_shared<testing::FakeSystem>());
    const fs::path watched = sb.root() / "Auto Import";
    fs::create_directories(watched);
    sb.write_file(sb.support_dir() / "settings.json",
                  nlohmann::json{{"watched_folder", watched.native()}}.dump());
    const fs::path card = sb.make_card("EOS_DIGITAL");
    const fs::path a = card / "DCIM" / "100CANON" / "IMG_0001.CR3";
    const fs::path b = card / "DCIM" / "101CANON" / "IMG_0001.CR3";
    sb.write_file(a, "first");
    sb.write_file(b, "second");

    ImportReport report;
    {
      copy_seam::Installed unreadable([&](const fs::path& source) {
        if (c.first_fails && source == a) throw Error("can't read it");
      });
      report = import_card(ctx, ImportOptions{}, false);
    }
    EXPECT_EQ(report.sent, c.watched.size());
    EXPECT_EQ(report.problems.size(), c.first_fails ? 1u : 0u);
    std::map<std::string, std::string> arrived;
    for (const auto& e : fs::directory_iterator(watched))
      arrived[e.path().filename()] = sb.read_file(e.path());
    EXPECT_EQ(arrived, c.watched);
  }
}

}  // namespace
}  // namespace sorvane
