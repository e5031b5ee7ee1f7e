/*
 * Exercises the way from a list of chosen photos to files on disk: splitting into batches, running
 * the export, matching files back to photos and retrying what failed. Photos itself never runs.
 * Planning, matching and the wording of failures are checked with plain values, while exports go
 * through a ScriptedSystem whose respond function supplies the answer and whose calls list records
 * the program and its arguments. For export_batch the scripted answer also writes files into the
 * folder it was given, so matching sees real files. The cases of one fixture test share a sandbox,
 * log and system, so each loop clears what the previous case left.
 */
#include "send/photos_export.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/guard.hpp"
#include "photos_test_support.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

using phototesting::output;
using phototesting::photo;
using phototesting::ScriptedSystem;

using Names = std::vector<std::string>;

// Reduces a plan to photo ids so that one comparison covers the number of batches, their order and
// the order of photos inside them.
std::vector<Names> batch_ids(const std::vector<std::vector<PhotoItem>>& batches) {
  std::vector<Names> out;
  for (const auto& batch : batches) {
    out.emplace_back();
    for (const PhotoItem& p : batch) out.back().push_back(p.id);
  }
  return out;
}

// Drops the folder part but keeps the order, so expectations also check how the paths are sorted.
Names file_names(const std::vector<fs::path>& paths) {
  Names out;
  for (const fs::path& p : paths) out.push_back(p.filename().string());
  return out;
}

TEST(PlanExportBatches, KeepsStemsApartAndBatchesAtMostAHundred) {
  struct Case {
    const char* name;
    std::vector<PhotoItem> photos;
    std::vector<Names> want;
  };
  // In the second case A opens the first batch and B, with the same stem, must open another. C's
  // stem is new to the first batch, so it goes back there instead of following B. D differs from A
  // and B only in its extension, which doesn't count, so it needs a third batch. Photos with empty
  // names have no stem to clash over and may sit together.
  const Case cases[] = {
      {"stems compare without case",
       {photo("1", "IMG_1.HEIC"), photo("2", "img_1.JPG"), photo("3", "IMG_2.HEIC")},
       {{"1", "3"}, {"2"}}},
      {"a later photo fills an earlier batch",
       {photo("A", "IMG_1.JPG"), photo("B", "IMG_1.JPG"), photo("C", "IMG_2.JPG"),
        photo("D", "IMG_1.PNG")},
       {{"A", "C"}, {"B"}, {"D"}}},
      {"empty names share a batch",
       {photo("1", ""), photo("2", ""), photo("3", "a.jpg")},
       {{"1", "2", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batch_ids(plan_export_batches(c.photos)), c.want);
  }

  // All 250 stems differ, so only the size limit splits them: ids 0 to 99, 100 to 199 and 200 to
  // 249.
  std::vector<PhotoItem> many;
  for (int i = 0; i < 250; ++i)
    many.push_back(photo(std::to_string(i), "IMG_" + std::to_string(i) + ".JPG"));
  const auto batches = plan_export_batches(many);
  // Must stop the test on failure, because the lines below index three batches.
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 100u);
  EXPECT_EQ(batches[1].size(), 100u);
  EXPECT_EQ(batches[2].size(), 50u);
  EXPECT_EQ(batches[1].front().id, "100");
  EXPECT_EQ(batches[2].back().id, "249");
}

TEST(MatchExportedFiles, ExactNamesFirstThenPhotosCopyNumbers) {
  struct Case {
    const char* name;
    std::vector<PhotoItem> batch;
    Names files;  // sorted, as listed
    std::vector<Names> want;
    // Positions in the batch, not ids: {0} in the last case means photo "a".
    std::vector<size_t> missing;
  };
  // "IMG_7 (1).JPG" can be read two ways: as a second file of IMG_7, or as the file of a photo
  // really named "IMG_7 (1)". The first two cases hold both readings: without such a photo the
  // file joins IMG_7, with one it goes to that photo. "(copy)" is not a number, so that file stays
  // with nobody and isn't reported, since missing lists photos, not files. The last case also
  // shows that stems match without regard to case.
  const Case cases[] = {
      {"copy numbers join the photo, other suffixes don't",
       {photo("a", "IMG_7.HEIC")},
       {"IMG_7 (1).JPG", "IMG_7 (copy).JPG", "IMG_7.JPG"},
       {{"IMG_7 (1).JPG", "IMG_7.JPG"}},
       {}},
      {"an exact name wins over a copy number",
       {photo("a", "IMG_7.HEIC"), photo("b", "IMG_7 (1).HEIC")},
       {"IMG_7 (1).JPG", "IMG_7.JPG"},
       {{"IMG_7.JPG"}, {"IMG_7 (1).JPG"}},
       {}},
      {"raw and jpeg originals of one photo",
       {photo("a", "IMG_5.CR2")},
       {"IMG_5.CR2", "IMG_5.JPG"},
       {{"IMG_5.CR2", "IMG_5.JPG"}},
       {}},
      {"an empty name never matches; empty parentheses do",
       {photo("a", ""), photo("b", "img_0001.jpg")},
       {"IMG_0001 ().JPG", "x.jpg"},
       {{}, {"IMG_0001 ().JPG"}},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> listed;
    // Nothing is created under /s; the match has to come from the names alone.
    for (const std::string& f : c.files) listed.push_back(fs::path("/s") / f);
    const ExportMatch match = match_exported_files(listed, c.batch);
    // There is one list per photo, empty for a photo without files, so positions line up with the
    // batch.
    ASSERT_EQ(match.photo_files.size(), c.batch.size());
    for (size_t i = 0; i < c.batch.size(); ++i)
      EXPECT_EQ(file_names(match.photo_files[i]), c.want[i]);
    EXPECT_EQ(match.missing, c.missing);
  }
}

TEST(ListExportedMedia, OnlyVisibleMediaFilesDirectlyInTheFolder) {
  testkit::Sandbox sb;
  const fs::path folder = sb.root() / "export";
  sb.write_file(folder / "IMG_1.JPG", "x");
  sb.write_file(folder / ".IMG_2.JPG", "x");
  sb.write_file(folder / "notes.txt", "x");
  sb.write_file(folder / "sub/IMG_3.JPG", "x");
  // A folder can carry a media extension too, so the extension alone must not be enough.
  fs::create_directories(folder / "dir.jpg");
  // A link counts when it leads to a file. The next one points at a file that doesn't exist and
  // must be left out.
  fs::create_symlink(folder / "IMG_1.JPG", folder / "link.png");
  fs::create_symlink(folder / "gone.jpg", folder / "dangling.jpg");
  EXPECT_EQ(file_names(list_exported_media(folder)), (Names{"IMG_1.JPG", "link.png"}));
  // A folder that doesn't exist gives an empty list, not an error.
  EXPECT_TRUE(list_exported_media(sb.root() / "missing").empty());
}

TEST(ExportFromPhotos, PassesFolderAndIdsAsArgumentsOnly) {
  ScriptedSystem system;
  system.respond = [](const std::string&, const std::vector<std::string>&) {
    return output(0, "ok\n");
  };
  // Pasted into the script's text, this id would end a string literal and run a shell command. It
  // has to arrive unchanged as an argument of its own, where it is only data.
  const std::string odd_id = "\" & (do shell script \"x\") & \"";
  // The function returns an optional error, so false means that the export succeeded.
  EXPECT_FALSE(export_from_photos(system, {"A/L0/001", odd_id}, "/s/photos \"1\"", Originals::No));
  ASSERT_EQ(system.calls.size(), 1u);
  EXPECT_EQ(system.calls[0].program, "osascript");
  // The order matters to the script and to the fixture below: the script text, the folder, "0" or
  // "1" for originals, then the ids.
  EXPECT_EQ(system.calls[0].args,
            (Names{"-e", photos_export_script(), "/s/photos \"1\"", "0", "A/L0/001", odd_id}));
  // Without its own limit AppleScript stops waiting for a reply after about two minutes, which a
  // large export can exceed.
  EXPECT_NE(photos_export_script().find("with timeout of 3600 seconds"), std::string::npos);

  // A program that can't be started makes the system throw. The export has to hand that back as a
  // PhotosError value, so callers have one way to learn of a failure.
  system.respond = [](const std::string&, const std::vector<std::string>&) -> CommandOutput {
    throw Error("osascript: No such file or directory");
  };
  std::optional<PhotosError> error = export_from_photos(system, {"A"}, "/s", Originals::Yes);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->debug_form(), "Other(\"osascript: No such file or directory\")");
  EXPECT_EQ(system.calls.back().args[3], "1");
}

TEST(ExportFailureReason, NamesTimeoutsAndPermissionApartFromICloud) {
  const std::string icloud =
      "Photos couldn't export it. Usually this means the original is still in iCloud and hasn't "
      "downloaded to this Mac yet (Photos > Settings > iCloud > Download Originals to this Mac).";
  // No error here stands for an export that reported success but left no file, as in the last
  // retry case below.
  EXPECT_EQ(export_failure_reason(std::nullopt), icloud);
  EXPECT_EQ(export_failure_reason(PhotosError::other("AppleEvent timed out. (-1712)")),
            "Photos took too long to answer (timed out).");
  EXPECT_EQ(export_failure_reason(PhotosError::other("something else")), icloud);
  EXPECT_EQ(export_failure_reason(PhotosError::not_permitted()),
            PhotosError::not_permitted().one_line());
}

// Plays Photos for export_batch: `play` gets the ids and the folder of each export.
using Play = std::function<CommandOutput(const Names& ids, const fs::path& folder)>;

// Acts as a successful export. The folder must exist already, since an ofstream that can't open
// its file fails silently.
CommandOutput write_files(const fs::path& folder, const Names& names) {
  for (const std::string& n : names) std::ofstream(folder / n) << "x";
  return output(0, "ok\n");
}

// Members are initialised in the order they are declared: the context needs the sandbox and the
// system, and the guard needs the context. Moving a declaration would use a member before it is
// built.
class ExportBatchTest : public ::testing::Test {
 protected:
  ExportBatchTest()
      : system_(std::make_shared<ScriptedSystem>()),
        ctx_(phototesting::scripted_context(sandbox_, system_)),
        guard_(Guard::create(ctx_)) {}

  // Unpacks the osascript arguments: the folder is at position 2 and the ids start at 4, after
  // "-e", the script, the folder and the originals flag. The Play is copied into the lambda, so it
  // may outlive the caller's.
  void play(Play p) {
    system_->respond = [p](const std::string&, const std::vector<std::string>& args) {
      return p(Names(args.begin() + 4, args.end()), fs::path(args[2]));
    };
  }

  testkit::Sandbox sandbox_;
  // Shared with the context, so a test can swap the answer or read the calls after the context is
  // built.
  std::shared_ptr<ScriptedSystem> system_;
  RunContext ctx_;
  Guard guard_;
  const std::vector<PhotoItem> batch_{photo("A", "IMG_1.HEIC"), photo("B", "IMG_2.HEIC")};
};

TEST_F(ExportBatchTest, RetriesEachPhotoAloneAfterAFailedOrIncompleteExport) {
  const std::string timeout = "execution error: Photos got an error: AppleEvent timed out. (-1712)";
  const std::string icloud_start = "Photos couldn't export it.";
  struct Case {
    const char* name;
    Play play;
    std::vector<Names> files;
    std::vector<size_t> failed;
    Names reasons;  // the start of each failure's reason
    // One folder for the batch plus one for each photo tried alone.
    size_t folders;
    Names warnings;
  };
  // A failed batch is not trusted even for the files it wrote: after the timeout both photos are
  // tried again, giving 1 + 2 = 3 folders. A batch that succeeds but lacks a file keeps what it
  // has, so only B is retried, giving 1 + 1 = 2.
  const Case cases[] = {
      {"whole batch exported",
       [](const Names&, const fs::path& f) {
         return write_files(f, {"IMG_1.JPG", "IMG_2.JPG"});
       },
       {{"IMG_1.JPG"}, {"IMG_2.JPG"}},
       {},
       {},
       1,
       {}},
      {"batch times out after writing a file; B times out alone too",
       [&](const Names& ids, const fs::path& f) {
         if (ids.size() > 1) {
           write_files(f, {"IMG_1.JPG"});
           return output(1, "", timeout + "\n");
         }
         if (ids[0] == "A") return write_files(f, {"IMG_1.JPG"});
         return output(1, "", timeout + "\n");
       },
       {{"IMG_1.JPG"}, {}},
       {1},
       {"Photos took too long to answer (timed out)."},
       3,
       {"export of 2 photos failed (Photos didn't answer: " + timeout +
        "); retrying 2 one at a time"}},
      {"incomplete export; alone B comes under another name, nothing else is lost",
       [](const Names& ids, const fs::path& f) {
         if (ids.size() > 1) return write_files(f, {"IMG_1.JPG"});
         // This name matches neither photo, but B was the only one asked for, so whatever appears
         // in its folder is B's.
         return write_files(f, {"Untitled.JPG"});
       },
       {{"IMG_1.JPG"}, {"Untitled.JPG"}},
       {},
       {},
       2,
       {"export of 2 photos was incomplete; retrying 1 one at a time"}},
      {"alone export reports success without a file",
       [](const Names& ids, const fs::path& f) {
         if (ids.size() > 1) return write_files(f, {"IMG_1.JPG"});
         return output(0, "ok\n");
       },
       {{"IMG_1.JPG"}, {}},
       {1},
       {icloud_start},
       2,
       {"export of 2 photos was incomplete; retrying 1 one at a time"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log outlives a case, and the warnings compared below must come from this one alone.
    fs::remove(ctx_.log_file);
    play(c.play);
    const BatchExport result = export_batch(ctx_, guard_, batch_, Originals::Yes);
    ASSERT_EQ(result.match.photo_files.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(file_names(result.match.photo_files[i]), c.files[i]);
      // The folders of a finished export are left for the caller, so the matched files must still
      // be there.
      for (const fs::path& f : result.match.photo_files[i]) EXPECT_TRUE(fs::exists(f)) << f;
    }
    EXPECT_EQ(result.failed, c.failed);
    ASSERT_EQ(result.failures.size(), c.reasons.size());
    for (size_t i = 0; i < c.reasons.size(); ++i) {
      // failures runs parallel to failed: entry i describes the photo at position failed[i] of the
      // batch.
      EXPECT_EQ(result.failures[i].name, batch_[c.failed[i]].filename);
      EXPECT_EQ(result.failures[i].id, batch_[c.failed[i]].id);
      EXPECT_TRUE(result.failures[i].reason.starts_with(c.reasons[i])) << result.failures[i].reason;
    }
    ASSERT_EQ(result.staging_folders.size(), c.folders);
    // "photos-" marks the folder of the whole batch and "photo-" that of a single photo. The s
    // before the dash keeps one prefix from matching the other.
    EXPECT_TRUE(result.staging_folders[0].filename().string().starts_with("photos-"));
    for (size_t i = 1; i < c.folders; ++i)
      EXPECT_TRUE(result.staging_folders[i].filename().string().starts_with("photo-"));
    EXPECT_EQ(testing::log_messages(ctx_.log_file, "WARN"), c.warnings);
    for (const fs::path& f : result.staging_folders) fs::remove_all(f);
  }
}

TEST_F(ExportBatchTest, MissingPermissionEndsTheBatchAndRemovesItsFolders) {
  struct Case {
    const char* name;
    Play play;
    size_t calls;
  };
  const std::string refused =
      "execution error: Not authorized to send Apple events to Photos. (-1743)";
  // A refusal would meet each photo alike, so it ends the work at once: one call when the batch is
  // refused. "boom" is an ordinary failure and leads to retries, so the second case takes three
  // calls: the batch, A, then B, whose refusal discards even A's finished file.
  const Case cases[] = {
      {"refused for the batch",
       [&](const Names&, const fs::path&) { return output(1, "", refused); }, 1},
      {"refused for a photo alone",
       [&](const Names& ids, const fs::path& f) {
         if (ids.size() > 1) return output(1, "", "boom");
         if (ids[0] == "A") return write_files(f, {"IMG_1.JPG"});
         return output(1, "", refused);
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system_->calls.clear();
    play(c.play);
    try {
      export_batch(ctx_, guard_, batch_, Originals::No);
      ADD_FAILURE() << "no error";
    } catch (const PhotosError& e) {
      EXPECT_EQ(e.kind(), PhotosError::Kind::NotPermitted);
    }
    EXPECT_EQ(system_->calls.size(), c.calls);
    // A throw returns no list of folders, so the caller couldn't remove them; export_batch has to
    // do it before the error leaves.
    EXPECT_TRUE(fs::is_empty(guard_.staging_dir()));
  }
}

}  // namespace
}  // namespace sorvane
