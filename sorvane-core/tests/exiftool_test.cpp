/*
 * Pins how a photo's favorite mark and texts become ExifTool arguments, and how the result of one
 * ExifTool run is split back into an outcome for each job. The first three tests check pure steps
 * in pipeline order: photo to fields, one argument to one line, jobs to the whole argument text.
 * The fixture tests then drive write_metadata on files in a guard's staging folder, with a
 * scripted system that records each launch and answers through its respond hook. One test forwards
 * that hook to the real program and reads the tags back, while the others script exit codes and
 * error text. A bad call throws, whereas a job that fails is reported in the outcome and logged.
 */
#include "send/exiftool.hpp"

#include <gtest/gtest.h>

#include "foundation/guard.hpp"
#include "photo_test_files.hpp"
#include "photos_test_support.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

using phototesting::output;
using phototesting::ScriptedSystem;
using testkit::read_all;

// Keywords are trimmed first, then blanks and repeats are dropped with case kept: " Beach ",
// "beach", "", "Beach" leaves "Beach" and "beach" in first-seen order. The favorite mark adds
// "Photos Favorite" in front and sets rating 5; without it the rating stays absent rather than 0.
TEST(PhotoMetadata, TakesTheFavoriteMarkAndTrimmedDistinctTexts) {
  struct Case {
    const char* name;
    bool favorite;
    std::vector<std::string> keywords;
    std::optional<std::string> title, description;
    MetadataFields want;
  };
  // A title of spaces only must come out absent, not as an empty string, so that the plain photo
  // equals a default MetadataFields. Trimming also covers the UTF-8 no-break space and em space,
  // not just ASCII blanks.
  const Case cases[] = {
      {"favorite with repeated and blank keywords",
       true,
       {" Beach ", "beach", "", "Beach"},
       std::nullopt,
       std::nullopt,
       {{"Photos Favorite", "Beach", "beach"}, std::nullopt, std::nullopt, 5}},
      {"plain photo with a title of spaces only", false, {}, "   ", std::nullopt, {}},
      {"unicode white space trimmed, inner line break kept",
       false,
       {"\xE2\x80\x83Sea\xC2\xA0"},
       "\xC2\xA0Sunset\xE2\x80\x83",
       "  a\nb \n",
       {{"Sea"}, "Sunset", "a\nb", std::nullopt}},
      {"a favorite's own keyword is not doubled",
       true,
       {"Photos Favorite"},
       std::nullopt,
       std::nullopt,
       {{"Photos Favorite"}, std::nullopt, std::nullopt, 5}},
  };
  for (const Case& c : cases) {
    // Names the failing row in the output, since the expectations below are shared by the whole
    // table.
    SCOPED_TRACE(c.name);
    PhotoItem item = phototesting::photo("id", "IMG_1.JPG");
    item.favorite = c.favorite;
    item.keywords = c.keywords;
    item.name = c.title;
    item.description = c.description;
    const MetadataFields got = photo_metadata(item);
    EXPECT_EQ(got.keywords, c.want.keywords);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.description, c.want.description);
    EXPECT_EQ(got.rating, c.want.rating);
  }
}

// An argument file holds one argument per line and treats a leading hash as a comment, so a line
// feed, a carriage return or a leading hash forces the #[CSTR] form. Inside that form backslashes
// and tabs must be escaped too, as ExifTool decodes the line like a C string. Without the prefix a
// backslash is literal, which is why C:\photos has to pass through unchanged.
TEST(ExiftoolArgLine, EscapesOnlyWhatWouldBreakTheLine) {
  struct Case {
    const char* name;
    std::string arg;
    std::string line;
  };
  const Case cases[] = {
      {"plain", "-XMP-dc:Title=Sunset", "-XMP-dc:Title=Sunset\n"},
      {"line feed", "-XMP-dc:Description=a\nb", "#[CSTR]-XMP-dc:Description=a\\nb\n"},
      {"carriage return with backslash and tab", "x\\y\r\tz", "#[CSTR]x\\\\y\\r\\tz\n"},
      {"leading hash", "#1 shot", "#[CSTR]#1 shot\n"},
      {"backslash alone stays", "C:\\photos", "C:\\photos\n"},
      {"tab alone stays", "a\tb", "a\tb\n"},
      {"empty", "", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exiftool_arg_line(c.arg), c.line);
  }
}

// Each group repeats its options because they hold only up to the next -execute. The in-place
// group removes a keyword before adding it, so a copy that already has "Beach" ends with one. The
// sidecar is a new file, so it only adds, and it names just the .xmp after -o; the raw file's path
// does not appear at all.
TEST(ExiftoolArgsText, InPlaceAndSidecarGroups) {
  MetadataFields fields{{"Beach"}, "T", "D", 5};
  const std::vector<MetadataJob> jobs{
      {MetadataTarget::in_place("/s/a.jpg"), fields},
      {MetadataTarget::sidecar("/s/b.CR2", "/s/b.xmp"), fields},
  };
  EXPECT_EQ(exiftool_args_text(jobs),
            "-charset\nfilename=utf8\n-m\n-overwrite_original\n-P\n-XMP-xmp:Rating=5\n"
            "-XMP-dc:Subject-=Beach\n-XMP-dc:Subject+=Beach\n-XMP-dc:Title=T\n"
            "-XMP-dc:Description=D\n/s/a.jpg\n-execute\n"
            "-charset\nfilename=utf8\n-m\n-XMP-xmp:Rating=5\n-XMP-dc:Subject+=Beach\n"
            "-XMP-dc:Title=T\n-XMP-dc:Description=D\n-o\n/s/b.xmp\n-execute\n");
}

// Gives each test its own sandbox, scripted system, guard and a work folder inside the guard's
// staging folder, because write_metadata refuses targets that are not staged copies.
class WriteMetadataTest : public ::testing::Test {
 protected:
  WriteMetadataTest()
      : system_(std::make_shared<ScriptedSystem>()),
        ctx_(phototesting::scripted_context(sandbox_, system_)),
        guard_(Guard::create(ctx_)) {
    // Set in the body because the staging path comes from guard_, which has to be built first.
    work_ = guard_.staging_dir() / "photos-1";
    fs::create_directories(work_);
  }

  fs::path stage(const std::string& name, const std::string& bytes) {
    return sandbox_.write_file(work_ / name, bytes);
  }

  // Declaration order matters: members are built in this order, and ctx_ needs sandbox_ and
  // system_, while guard_ needs ctx_.
  testkit::Sandbox sandbox_;
  std::shared_ptr<ScriptedSystem> system_;
  RunContext ctx_;
  Guard guard_;
  fs::path work_;
};

TEST_F(WriteMetadataTest, RealExiftoolWritesCopiesAndNewSidecars) {
  ctx_.exiftool_path = phototest::kExiftool;
  // Runs the real program but still goes through the scripted system, so the launch is recorded
  // and can be checked below.
  system_->respond = [](const std::string& program, const std::vector<std::string>& args) {
    return HostSystem().run(program, args);
  };
  const fs::path jpeg = stage("IMG_1.JPG", phototest::tiny_jpeg());
  const fs::path png = stage("Screen Shot é.png", phototest::tiny_png());
  // Deliberately no valid image: the sidecar job must succeed without parsing the raw file, and
  // the bytes are compared afterwards to show it was not touched.
  const std::string raw_bytes = "not really a raw file";
  const fs::path raw = stage("IMG_2.CR2", raw_bytes);
  const fs::path sidecar = work_ / "IMG_2.xmp";
  // The copy already carries one of the keywords: it must not end up twice.
  ASSERT_EQ(sandbox_
                .run_program(phototest::kExiftool,
                             {"-q", "-overwrite_original", "-XMP-dc:Subject=Beach", jpeg.string()})
                .exit_code,
            0);

  // Quotes, hashes, a backslash, line feeds and non-ASCII text all have to survive the trip
  // through the argument file unchanged.
  const MetadataFields tricky{{"Photos Favorite", "Beach", "#1 \"best\"", "Zoë\nline"},
                              "Title \"quoted\" # not a comment",
                              "Caption\nsecond line\\ with \xE2\x80\x94 dash",
                              5};
  const MetadataFields plain{{}, "Only a title", std::nullopt, std::nullopt};
  const MetadataOutcome outcome = write_metadata(ctx_, guard_, work_,
                                                 {{MetadataTarget::in_place(jpeg), tricky},
                                                  {MetadataTarget::in_place(png), plain},
                                                  {MetadataTarget::sidecar(raw, sidecar), tricky}});

  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(outcome.written, 3u);
  // Three jobs share one launch; the groups are separated inside the argument file.
  ASSERT_EQ(system_->calls.size(), 1u);
  EXPECT_EQ(system_->calls[0].program, "/usr/bin/perl");
  // The metadata itself stays off the command line, which carries only the script, -@ and the file
  // to read.
  EXPECT_EQ(
      system_->calls[0].args,
      (std::vector<std::string>{phototest::kExiftool, "-@", (work_ / kExiftoolArgsFile).string()}));
  EXPECT_FALSE(fs::exists(work_ / kExiftoolArgsFile));
  EXPECT_EQ(read_all(raw), raw_bytes);

  for (const fs::path& written : {jpeg, sidecar}) {
    SCOPED_TRACE(written.string());
    const phototest::Xmp xmp = phototest::read_xmp(sandbox_, written);
    EXPECT_EQ(xmp.rating, 5);
    // Comparing the whole list also proves that "Beach", already in the JPEG before the run, is
    // there once.
    EXPECT_EQ(xmp.subject, tricky.keywords);
    EXPECT_EQ(xmp.title, tricky.title);
    EXPECT_EQ(xmp.description, tricky.description);
  }
  const phototest::Xmp png_xmp = phototest::read_xmp(sandbox_, png);
  EXPECT_EQ(png_xmp.title, "Only a title");
  EXPECT_EQ(png_xmp.rating, std::nullopt);
  EXPECT_TRUE(png_xmp.subject.empty());
}

// These faults concern the call as a whole, so write_metadata throws instead of listing failed
// jobs.
TEST_F(WriteMetadataTest, CallErrorsAttemptNoJob) {
  const fs::path watched = sandbox_.root() / "watched";
  fs::create_directories(watched);
  // With this folder allowed by the guard, the first row's refusal has to come from the stricter
  // rule that metadata goes only to staged copies.
  guard_.allow_folder(watched);
  const fs::path folder = sandbox_.root() / "exiftool-folder";
  fs::create_directories(folder);
  const fs::path script = sandbox_.write_file("exiftool", "#!/usr/bin/perl\n");
  const MetadataFields fields{{"Beach"}, std::nullopt, std::nullopt, std::nullopt};

  struct Case {
    const char* name;
    std::optional<fs::path> exiftool;
    fs::path target;
    // When false, the scripted launch throws. The rows with true never get that far, which is why
    // they expect zero recorded calls.
    bool perl_starts;
    std::string error;
    // The argument file is written just before the launch, so it remains only in the row where the
    // launch itself throws.
    bool args_file_left;
  };
  const fs::path staged = stage("a.jpg", "x");
  const Case cases[] = {
      {"target in the watched folder", script, watched / "a.jpg", true,
       "metadata may only be written to staged copies: " + (watched / "a.jpg").string(), false},
      {"no exiftool path", std::nullopt, staged, true,
       "exiftool wasn't found, so ratings and keywords couldn't be added", false},
      {"exiftool path is a folder", folder, staged, true,
       "exiftool wasn't found, so ratings and keywords couldn't be added", false},
      {"exiftool path names nothing", sandbox_.root() / "missing", staged, true,
       "exiftool wasn't found, so ratings and keywords couldn't be added", false},
      {"perl can't be started", script, staged, false, "perl: No such file or directory", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share one fixture, so a leftover file or recorded call would otherwise count against
    // the next row.
    fs::remove(work_ / kExiftoolArgsFile);
    system_->calls.clear();
    ctx_.exiftool_path = c.exiftool;
    system_->respond = [&](const std::string&, const std::vector<std::string>&) -> CommandOutput {
      if (!c.perl_starts) throw Error("perl: No such file or directory");
      return output(0);
    };
    try {
      write_metadata(ctx_, guard_, work_, {{MetadataTarget::in_place(c.target), fields}});
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.one_line(), c.error);
    }
    EXPECT_EQ(fs::exists(work_ / kExiftoolArgsFile), c.args_file_left);
    EXPECT_EQ(system_->calls.size(), c.perl_starts ? 0u : 1u);
  }
}

// A job with empty fields is dropped before the ExifTool path is looked at; otherwise this call
// would throw like the missing-path rows above.
TEST_F(WriteMetadataTest, NothingToWriteRunsNothingEvenWithoutExiftool) {
  const MetadataOutcome outcome =
      write_metadata(ctx_, guard_, work_, {{MetadataTarget::in_place(stage("a.jpg", "x")), {}}});
  EXPECT_EQ(outcome.written, 0u);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_TRUE(system_->calls.empty());
  EXPECT_FALSE(fs::exists(work_ / kExiftoolArgsFile));
}

// The exit code alone cannot tell which job failed. A job fails if an "Error:" line ends with its
// target path or if its target does not exist afterwards; here that gives two failures and 3 - 2 =
// 1 written.
TEST_F(WriteMetadataTest, EachJobIsJudgedByItsErrorLineAndItsFile) {
  ctx_.exiftool_path = sandbox_.write_file("exiftool", "#!/usr/bin/perl\n");
  const MetadataFields fields{{}, "T", std::nullopt, std::nullopt};
  const fs::path a = stage("a.jpg", "x");
  const fs::path b = stage("b.png", "x");
  const fs::path raw = stage("c.CR2", "x");
  const fs::path sidecar = work_ / "c.xmp";  // never made by the scripted ExifTool
  const std::vector<MetadataJob> jobs{{MetadataTarget::in_place(a), fields},
                                      {MetadataTarget::in_place(b), fields},
                                      {MetadataTarget::sidecar(raw, sidecar), fields}};

  // The path after the last " - " is what ties the line to its job, and the whole line becomes the
  // failure's reason.
  const std::string a_error = "Error: Not a valid JPG (looks more like a PNG) - " + a.string();
  system_->respond = [&](const std::string&, const std::vector<std::string>&) {
    return output(1, "", a_error + "\nWarning: [minor] Odd thing - " + b.string() + "\n");
  };
  const MetadataOutcome outcome = write_metadata(ctx_, guard_, work_, jobs);

  // a exists but is named by an error line; b only by a warning; the sidecar is missing.
  ASSERT_EQ(outcome.failures.size(), 2u);
  EXPECT_EQ(outcome.failures[0].target, a);
  EXPECT_EQ(outcome.failures[0].reason, a_error);
  EXPECT_EQ(outcome.failures[1].target, sidecar);
  EXPECT_EQ(outcome.failures[1].reason, "exiftool didn't produce the file");
  EXPECT_EQ(outcome.written, 1u);
  // The list is exact: each failure is logged once, in job order, and the minor warning about b
  // adds no entry.
  EXPECT_EQ(testing::log_messages(ctx_.log_file, "WARN"),
            (std::vector<std::string>{"metadata not written for " + a.string() + ": " + a_error,
                                      "metadata not written for " + sidecar.string() +
                                          ": exiftool didn't produce the file"}));
}

// Both staged files exist and no line names an error, so exit code 1 does not turn into a failure.
// The program's text is trimmed and logged once for the run, not once per job.
TEST_F(WriteMetadataTest, AFailingExitWithEveryFileThereIsOnlyAWarning) {
  ctx_.exiftool_path = sandbox_.write_file("exiftool", "#!/usr/bin/perl\n");
  const MetadataFields fields{{}, "T", std::nullopt, std::nullopt};
  system_->respond = [](const std::string&, const std::vector<std::string>&) {
    return output(1, "", "  Warning: something odd\n");
  };
  const MetadataOutcome outcome =
      write_metadata(ctx_, guard_, work_,
                     {{MetadataTarget::in_place(stage("a.jpg", "x")), fields},
                      {MetadataTarget::in_place(stage("b.jpg", "x")), fields}});
  EXPECT_EQ(outcome.written, 2u);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(testing::log_messages(ctx_.log_file, "WARN"),
            (std::vector<std::string>{"exiftool: Warning: something odd"}));
}

}  // namespace
}  // namespace sorvane
