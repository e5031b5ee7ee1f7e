// End to end: sorvane send-files in a sandbox, with Lightroom, df and pgrep played by
// the test kit's stand-ins.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "send_files_support.hpp"

namespace {

using namespace sendtest;
using nlohmann::ordered_json;

// Runs the send-files command on small made-up photo trees and checks its report, exit code, log
// and the files on disk. The fixture supplies a sandbox whose watched folder already exists, with
// Lightroom closed and the Travel catalog chosen; send() runs the command there. Table tests whose
// cases need different settings or folders build a sandbox per case instead. File contents are a
// few bytes long, so the byte estimates can be added up by hand. Several tests also check that
// sources stay unchanged and that no work folder remains in staging.
class SendFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watched_ = sb_.root() / "Auto Import";
    // Made in advance, so these runs start from an existing folder. The tests with their own
    // sandbox mostly leave that to the command.
    fs::create_directories(watched_);
    standard_setup(sb_, watched_);
  }

  testkit::RunResult send(std::vector<std::string> args, bool json = true) const {
    // Both insertions go to the front, so the later one ends up first: {path} becomes {--json,
    // send-files, path}.
    args.insert(args.begin(), "send-files");
    if (json) args.insert(args.begin(), "--json");
    return sb_.run(args);
  }
  std::string p(const fs::path& path) const { return path.string(); }
  // Uses n for both counts, so it fits only sends where each counted photo is one file. Travel is
  // the catalog standard_setup selects.
  std::string travel_sent(int n) const {
    return "Sent " + std::to_string(n) + " files (" + std::to_string(n) +
           " files) to Lightroom's Auto Import folder. Going into the Lightroom catalog: Travel.";
  }

  testkit::Sandbox sb_;
  fs::path watched_;
};

TEST_F(SendFilesTest, SearchesFoldersAndGivesEveryNamedItemItsReason) {
  const fs::path shoot = sb_.root() / "Shoot";
  // Only the two IMG files should be sent. The text file, the hidden entries and the library
  // inside the folder are passed over without a mention, because nobody named them.
  const Files sources = write_tree(sb_, shoot,
                                   {{"IMG_1.JPG", "one"},
                                    {"notes.txt", "n"},
                                    {".DS_Store", "d"},
                                    {"day2/IMG_2.CR2", "two!"},
                                    {"Lib.photoslibrary/x.jpg", "x"},
                                    {".cache/y.jpg", "y"}});
  // The same kinds of items again, but named one by one on the command line, which is what earns
  // each of them a reason in the report.
  const fs::path top = sb_.root() / "loose";
  sb_.write_file(top / "notes.txt", "n");
  sb_.write_file(top / ".hidden.jpg", "h");
  sb_.write_file(top / "Photos Library.photoslibrary/a.jpg", "a");
  sb_.write_file(top / "Lightroom Catalog.lrcat", "c");
  sb_.write_file(top / "Preview.app/b.jpg", "b");
  sb_.write_file(watched_ / "IMG_old.JPG", "old");
  // The link points to a real photo that is also sent through its folder. It must be refused as a
  // link and not add a second copy.
  fs::create_symlink(shoot / "IMG_1.JPG", top / "link.JPG");
  struct stat before;
  // Taken before the run, so that the original's time and inode can be compared with what is there
  // afterwards.
  ASSERT_EQ(::stat((shoot / "IMG_1.JPG").c_str(), &before), 0);

  const testkit::RunResult r =
      send({p(shoot), p(top / "notes.txt"), p(top / ".hidden.jpg"),
            p(top / "Photos Library.photoslibrary"), p(top / "Lightroom Catalog.lrcat"),
            p(top / "Preview.app"), p(watched_ / "IMG_old.JPG"), p(top / "missing.JPG"),
            p(top / "link.JPG")});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const ordered_json doc = r.doc();
  // The order is checked too, and it isn't quite that of the arguments: the file already in the
  // watched folder was named before missing.JPG and link.JPG but is listed last.
  const ordered_json expected_skipped = {
      {{"path", p(top / "notes.txt")}, {"reason", "not a photo or video"}},
      {{"path", p(top / ".hidden.jpg")}, {"reason", "hidden"}},
      {{"path", p(top / "Photos Library.photoslibrary")},
       {"reason", "Photos library: use Send from Photos instead"}},
      {{"path", p(top / "Lightroom Catalog.lrcat")},
       {"reason", "Lightroom catalog files are never touched"}},
      {{"path", p(top / "Preview.app")}, {"reason", "application bundle"}},
      {{"path", p(top / "missing.JPG")}, {"reason", "can't read: No such file or directory"}},
      {{"path", p(top / "link.JPG")}, {"reason", "not a regular file"}},
      {{"path", p(watched_ / "IMG_old.JPG")},
       {"reason", "already in Lightroom's Auto Import folder"}},
  };
  EXPECT_EQ(doc["skipped"], expected_skipped);
  EXPECT_EQ(doc["requested"], 2);
  EXPECT_EQ(doc["sent"], 2);
  EXPECT_EQ(doc["files_delivered"], 2);
  // "one" is 3 bytes and "two!" is 4. Skipped items add nothing.
  EXPECT_EQ(doc["estimate_bytes"], 7);
  EXPECT_EQ(texts(doc["delivered"]),
            (std::vector<std::string>{p(watched_ / "IMG_1.JPG"), p(watched_ / "IMG_2.CR2")}));
  EXPECT_EQ(doc["message"], travel_sent(2) + kClosed);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(tree(watched_),
            (Files{{"IMG_old.JPG", "old"}, {"IMG_1.JPG", "one"}, {"IMG_2.CR2", "two!"}}));
  // Originals stay exactly as they were; the copy keeps the original's time.
  EXPECT_EQ(tree(shoot), sources);
  struct stat after, copy;
  ASSERT_EQ(::stat((shoot / "IMG_1.JPG").c_str(), &after), 0);
  ASSERT_EQ(::stat((watched_ / "IMG_1.JPG").c_str(), &copy), 0);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(copy.st_mtime, before.st_mtime);
  // A different inode shows that the delivered file is a real copy and not a hard link, through
  // which a later edit would reach the original.
  EXPECT_NE(copy.st_ino, before.st_ino);
  EXPECT_TRUE(staging_subfolders(sb_).empty());
  const auto info = log_messages(sb_, "INFO");
  // Must stop the test when it fails: with fewer than two entries, size() - 2 below would wrap
  // around and index out of range.
  ASSERT_GE(info.size(), 2u);
  // The last two entries are the start of the send and its outcome. Earlier ones are left open.
  EXPECT_EQ(info[info.size() - 2],
            "send 2 files -> " + p(watched_) + " (Going into the Lightroom catalog: Travel)");
  EXPECT_EQ(info.back(), "files: " + travel_sent(2) + kClosed);
}

TEST_F(SendFilesTest, PairPolicyDecidesWhichHalfGoesAndSidecarsTravelWithTheirRaw) {
  struct Case {
    const char* name;
    const char* setting;  // settings' pair_policy, or nullptr
    std::vector<std::string> flags;
    Files arrived;
    int requested;
    int dropped;
    int estimate;  // bytes of what is kept, sidecars included
  };
  // 3 + 4 + 3 + 4 = 14 bytes for everything. Without the paired JPEG it is 11, and without the RAW
  // and its sidecar 7. IMG_0002.JPG has no RAW beside it, so no policy drops it.
  const Files all = {{"IMG_0001.CR2", "raw"},
                     {"IMG_0001.xmp", "side"},
                     {"IMG_0001.JPG", "jpg"},
                     {"IMG_0002.JPG", "solo"}};
  // requested counts photos without sidecars, hence 3 for the four files of the first case.
  // "JPEG-only" is spelled with capitals to show that the value is matched regardless of case.
  const Case cases[] = {
      {"both by default", nullptr, {}, all, 3, 0, 14},
      {"raw-only",
       nullptr,
       {"--pair", "raw-only"},
       {{"IMG_0001.CR2", "raw"}, {"IMG_0001.xmp", "side"}, {"IMG_0002.JPG", "solo"}},
       2,
       1,
       11},
      {"jpeg-only",
       nullptr,
       {"--pair", "JPEG-only"},
       {{"IMG_0001.JPG", "jpg"}, {"IMG_0002.JPG", "solo"}},
       2,
       1,
       7},
      {"the setting applies without --pair",
       "raw-only",
       {},
       {{"IMG_0001.CR2", "raw"}, {"IMG_0001.xmp", "side"}, {"IMG_0002.JPG", "solo"}},
       2,
       1,
       11},
      {"--pair wins over the setting", "raw-only", {"--pair", "both"}, all, 3, 0, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for each case, so a settings file written for one can't decide the policy of
    // the next.
    testkit::Sandbox sb;
    const fs::path watched = sb.root() / "Auto Import";
    standard_setup(sb, watched);
    // With a null setting no settings file is written at all, which is how the first three cases
    // reach the default or rely on the flag alone.
    if (c.setting) write_settings(sb, {{"pair_policy", c.setting}});
    const fs::path shoot = sb.root() / "Shoot";
    write_tree(sb, shoot, all);
    std::vector<std::string> args = {"--json", "send-files"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(shoot.string());
    const testkit::RunResult r = sb.run(args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const ordered_json doc = r.doc();
    EXPECT_EQ(tree(watched), c.arrived);
    EXPECT_EQ(doc["requested"], c.requested);
    // A half left out by the policy shows up only in this number. The skipped list stays empty, as
    // checked below.
    EXPECT_EQ(doc["dropped_by_pair_policy"], c.dropped);
    EXPECT_EQ(doc["estimate_bytes"], c.estimate);
    // The sidecar is neither counted nor listed.
    EXPECT_EQ(doc["sent"], c.requested);
    EXPECT_EQ(doc["files_delivered"], c.requested);
    EXPECT_EQ(doc["delivered"].size(), static_cast<size_t>(c.requested));
    EXPECT_TRUE(doc["skipped"].empty());
  }
}

TEST_F(SendFilesTest, SidecarThatIsALinkStaysBehind) {
  // Whatever the link names, a private file here, must not reach Lightroom.
  const fs::path secret = sb_.write_file("Private/notes.txt", "not for Lightroom");
  const fs::path raw = sb_.write_file("Shoot/IMG_0001.CR3", "raw");
  // The link has the very name a sidecar of IMG_0001.CR3 would have, so only its being a link can
  // keep it out.
  fs::create_symlink(secret, sb_.root() / "Shoot/IMG_0001.xmp");
  const testkit::RunResult r = send({p(sb_.root() / "Shoot")});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(tree(watched_), (Files{{"IMG_0001.CR3", "raw"}}));
  // Just the 3 bytes of the RAW; the 17 bytes behind the link are not counted either.
  EXPECT_EQ(r.doc()["estimate_bytes"], 3);
  EXPECT_EQ(sb_.read_file(secret), "not for Lightroom");
  EXPECT_TRUE(fs::is_symlink(sb_.root() / "Shoot/IMG_0001.xmp"));
}

TEST_F(SendFilesTest, ActivityLogThatIsALinkLeavesThePhotoItNamesAlone) {
  const fs::path photo = sb_.write_file("Pictures/IMG_9999.JPG", "the user's photo");
  // The log's folder has to exist before a link can be placed in it.
  fs::create_directories(sb_.log_file().parent_path());
  // Anything that opened the log by name and followed the link would append to the user's photo.
  fs::create_symlink(photo, sb_.log_file());
  const fs::path one = sb_.write_file("Shoot/IMG_0001.JPG", "one");
  const testkit::RunResult r = send({p(one)});
  // An unusable log doesn't fail the send: the photo still arrives and the exit code is 0.
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(tree(watched_), (Files{{"IMG_0001.JPG", "one"}}));
  EXPECT_EQ(sb_.read_file(photo), "the user's photo");
  EXPECT_TRUE(fs::is_symlink(sb_.log_file()));
  // The log line goes to standard error instead, with the system's text for ELOOP as the reason.
  EXPECT_NE(r.err.find("[log unavailable: Too many levels of symbolic links] INFO send 1 files"),
            std::string::npos)
      << r.err;
}

TEST_F(SendFilesTest, TakenNamesGetNumberedAndNothingIsOverwritten) {
  sb_.write_file(watched_ / "IMG_0001.JPG", "old");
  sb_.write_file(watched_ / "IMG_0002.CR2", "old raw");
  const fs::path a = sb_.write_file("A/IMG_0001.JPG", "from a");
  const fs::path b = sb_.write_file("B/IMG_0001.JPG", "from b");
  const fs::path raw = sb_.write_file("A/IMG_0002.CR2", "raw");
  // The extension is in capitals here, yet the copy is expected as .xmp below.
  sb_.write_file("A/IMG_0002.XMP", "side");
  // B is named before A on purpose. The numbers follow the sorted paths, so A's file gets -1 and
  // B's gets -2.
  const testkit::RunResult r = send({p(b), p(a), p(raw)});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // IMG_0002.xmp was free, but the sidecar takes -1 with its RAW; under the plain stem it would
  // belong to the old IMG_0002.CR2.
  EXPECT_EQ(tree(watched_), (Files{{"IMG_0001.JPG", "old"},
                                   {"IMG_0001-1.JPG", "from a"},
                                   {"IMG_0001-2.JPG", "from b"},
                                   {"IMG_0002.CR2", "old raw"},
                                   {"IMG_0002-1.CR2", "raw"},
                                   {"IMG_0002-1.xmp", "side"}}));
  // Delivered files are listed in path order, A's two before B's, and the sidecar is left out.
  EXPECT_EQ(
      texts(r.doc()["delivered"]),
      (std::vector<std::string>{p(watched_ / "IMG_0001-1.JPG"), p(watched_ / "IMG_0002-1.CR2"),
                                p(watched_ / "IMG_0001-2.JPG")}));
}

TEST_F(SendFilesTest, DryRunPlansWithoutWritingAnything) {
  const fs::path shoot = sb_.root() / "Shoot";
  write_tree(sb_, shoot, {{"IMG_1.JPG", "one"}, {"IMG_2.CR2", "two!"}});
  // A forgotten work folder from two hours ago is still swept by a plan.
  const fs::path stale = sb_.support_dir() / "staging/files-20240101-000000-1-0";
  fs::create_directories(stale);
  // Access and modification time, both 7200 seconds back. They are set after the folder is
  // created, since creating it stamps it with the current time.
  const struct timeval old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimes(stale.c_str(), old), 0);

  // tree() records regular files only, so the empty stale folder isn't in the snapshot and its
  // removal doesn't upset the comparison below.
  const Files before = tree(sb_.root());
  const testkit::RunResult r =
      sb_.run({"--json", "--progress", "send-files", "--dry-run", p(shoot)});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const ordered_json doc = r.doc();
  const std::string plan =
      "Ready to send 2 files (about 7 bytes). Going into the Lightroom catalog: Travel";
  EXPECT_EQ(doc["message"], plan);
  EXPECT_EQ(doc["dry_run"], true);
  EXPECT_EQ(doc["sent"], 0);
  EXPECT_EQ(doc["requested"], 2);
  // Lightroom's catalog file was never created, so exists is false while its name and path are
  // still reported.
  EXPECT_EQ(doc["destination"],
            ordered_json({{"watched_folder", p(watched_)},
                          {"catalog",
                           {{"name", "Travel"},
                            {"path", p(sb_.root() / "Pictures/Travel.lrcat")},
                            {"exists", false}}},
                          {"lightroom_running", false},
                          {"catalog_note", "Going into the Lightroom catalog: Travel"}}));
  // --progress was given, but a plan copies nothing and so has no copy progress to announce.
  EXPECT_TRUE(progress_events(r.err).empty());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(staging_subfolders(sb_).empty());
  Files after = tree(sb_.root());
  const std::string log_key = fs::relative(sb_.log_file(), sb_.root()).string();
  // The run itself writes the activity log, and kit.log may change with it. Both are set aside, so
  // any other new, lost or altered file under the root fails the test.
  after.erase(log_key);
  after.erase("kit.log");
  Files expected = before;
  expected.erase("kit.log");
  EXPECT_EQ(after, expected);
  // The plan is the only INFO entry: no "send 2 files" line appears, because no send was started.
  EXPECT_EQ(log_messages(sb_, "INFO"), std::vector<std::string>{"files: " + plan});
  // Free space isn't looked up for a plan.
  EXPECT_TRUE(sb_.calls("df").empty());
}

TEST_F(SendFilesTest, RunsThatEndWithoutCopyingAndWhy) {
  struct Case {
    const char* name;
    Files files;                     // written under Shoot
    std::vector<std::string> items;  // relative to the sandbox root
    int exit;
    std::string message;  // the error, or the report's message
  };
  // The hidden .keep in the second case was found by searching, not named, so the error has no
  // "Skipped:" part. The third case writes no files of its own; its IMG_9.JPG is put in place by
  // the loop.
  const Case cases[] = {
      {"only a text file",
       {{"notes.txt", "n"}},
       {"Shoot/notes.txt"},
       1,
       "No photos or videos were found in what you sent (JPEG, HEIC, RAW, PNG, TIFF, MOV, MP4; "
       "folders are searched). Skipped: {root}/Shoot/notes.txt (not a photo or video)."},
      {"only an empty folder",
       {{"empty/.keep", "k"}},
       {"Shoot/empty"},
       1,
       "No photos or videos were found in what you sent (JPEG, HEIC, RAW, PNG, TIFF, MOV, MP4; "
       "folders are searched)."},
      {"only files already in the watched folder",
       {},
       {"Auto Import/IMG_9.JPG"},
       0,
       "Nothing to send."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox sb;
    const fs::path watched = sb.root() / "Auto Import";
    standard_setup(sb, watched);
    sb.write_file(watched / "IMG_9.JPG", "here");
    write_tree(sb, sb.root() / "Shoot", c.files);
    std::vector<std::string> args = {"--json", "send-files"};
    for (const std::string& item : c.items) args.push_back((sb.root() / item).string());
    const testkit::RunResult r = sb.run(args);
    EXPECT_EQ(r.exit_code, c.exit) << r.out << r.err;
    const ordered_json doc = r.doc();
    // A failure carries its text in "error". Finding only files that are already delivered is no
    // failure, and the text is then in "message".
    if (c.exit == 1) {
      std::string message = c.message;
      // The sandbox path isn't known when the table is written. One replacement is enough, as no
      // message here holds the marker twice; 6 is its length.
      if (size_t at = message.find("{root}"); at != std::string::npos)
        message.replace(at, 6, sb.root().string());
      EXPECT_EQ(doc["error"], message);
    } else {
      EXPECT_EQ(doc["message"], c.message);
      EXPECT_EQ(doc["requested"], 0);
      EXPECT_EQ(doc["skipped"].size(), 1u);
    }
    // Holds for all the cases: the file that was already there is neither copied again nor
    // renamed.
    EXPECT_EQ(tree(watched), (Files{{"IMG_9.JPG", "here"}}));
  }
}

TEST_F(SendFilesTest, TheTextFormListsWhatWasLeftOut) {
  const fs::path shoot = sb_.root() / "Shoot";
  write_tree(sb_, shoot, {{"GOPR0007.JPG", "gopro"}, {"PICT0001.MRW", "minolta raw"}});
  const std::string typo = p(shoot / "Typo.JPG");
  const std::string missing = "can't read: No such file or directory";
  struct Case {
    const char* name;
    std::vector<std::string> items;
    int exit;
    std::string out, err;
  };
  // As long as one photo goes, the exit code is 0 and the items left out follow the summary on
  // standard output. When nothing is left to send, the same reason moves into the error on
  // standard error and standard output stays empty.
  const Case cases[] = {
      {"a typo beside a photo",
       {p(shoot / "GOPR0007.JPG"), typo},
       0,
       travel_sent(1) + kClosed + "\n  - " + typo + ": " + missing + "\n",
       ""},
      {"an unsupported RAW named beside a photo",
       {p(shoot / "GOPR0007.JPG"), p(shoot / "PICT0001.MRW")},
       0,
       travel_sent(1) + kClosed + "\n  - " + p(shoot / "PICT0001.MRW") + ": not a photo or video\n",
       ""},
      {"nothing but a typo",
       {typo},
       1,
       "",
       "Problem: No photos or videos were found in what you sent (JPEG, HEIC, RAW, PNG, TIFF, "
       "MOV, MP4; folders are searched). Skipped: " +
           typo + " (" + missing + ").\nYour photos are safe. Nothing was deleted.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GOPR0007.JPG is sent by two cases, and the second would otherwise find its name taken.
    fs::remove_all(watched_);
    fs::create_directories(watched_);
    // false leaves out --json, which gives the text form.
    const testkit::RunResult r = send(c.items, false);
    EXPECT_EQ(r.exit_code, c.exit);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(SendFilesTest, WhatAnOrdinaryUserCannotReadOrWriteIsNamed) {
  struct Case {
    const char* name;
    const char* locked;  // relative to the sandbox root, made read-only or unreadable
    fs::perms perms;
    int exit;
    std::string out, err;  // "{root}" filled in
  };
  const std::string sent = travel_sent(2) + kClosed;
  // The locked folder inside the shoot costs only its own files, so the two JPEGs still go. A
  // support folder that can't be written stops the run before the first copy, since staging lies
  // in it.
  const Case cases[] = {
      {"an unreadable folder", "Shoot/raw", fs::perms::none, 0,
       sent + "\n  - {root}/Shoot/raw: folder can't be read\n", ""},
      {"a read-only support folder", "home/Library/Application Support/Sorvane",
       fs::perms::owner_read | fs::perms::owner_exec, 1, "",
       "Problem: can't create folder {root}/home/Library/Application Support/Sorvane/staging: "
       "Permission denied\nYour photos are safe. Nothing was deleted.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox sb;
    const fs::path watched = sb.root() / "Auto Import";
    fs::create_directories(watched);
    standard_setup(sb, watched);
    const fs::path shoot = sb.root() / "Shoot";
    write_tree(sb, shoot,
               {{"IMG_1.JPG", "one"},
                {"IMG_2.JPG", "two"},
                {"raw/IMG_1.CR2", "r1"},
                {"raw/IMG_2.CR2", "r2"}});
    // Needed for the support folder; Shoot/raw already exists by now and is left as it is.
    fs::create_directories(sb.root() / c.locked);
    // Has to come after the last file is written: anything root created later would not belong to
    // the user the helper runs as. The skip leaves the whole test, not just this case.
    if (!hand_to_user(sb)) GTEST_SKIP() << "no way to run as an ordinary user";
    // Locked last, because files could no longer be put into the folder by an ordinary user.
    fs::permissions(sb.root() / c.locked, c.perms);
    const testkit::RunResult r = run_as_user(sb, {"send-files", p(shoot)});
    // Unlocked right after the run, so nothing that follows meets the restriction.
    fs::permissions(sb.root() / c.locked, fs::perms::owner_all);
    // Replaces as many markers as there are. It ends because the sandbox path put in their place
    // doesn't contain the marker.
    auto fill = [&](std::string s) {
      for (size_t at; (at = s.find("{root}")) != std::string::npos;)
        s.replace(at, 6, sb.root().string());
      return s;
    };
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    EXPECT_EQ(r.out, fill(c.out));
    EXPECT_EQ(r.err, fill(c.err));
    EXPECT_EQ(tree(watched),
              c.exit == 0 ? (Files{{"IMG_1.JPG", "one"}, {"IMG_2.JPG", "two"}}) : Files{});
  }
}

// Each case pairs the folder Lightroom watches with the folder in the settings and says whether
// the send is refused or where the photo lands. Refusals must also leave no half-made target
// folder behind.
TEST_F(SendFilesTest, TheTargetIsWorkedOutBeforeAnythingIsCopied) {
  struct Case {
    const char* name;
    std::optional<std::string> lightroom;  // Lightroom's folder, relative to the root
    std::optional<std::string> override_folder;
    bool force;
    std::optional<std::string> error;       // nullptr-like: the send succeeds
    std::optional<std::string> arrives_in;  // relative to the root
    // Whether the log must report a newly made folder. Auto Import is created for all the cases,
    // so it is false wherever the photo arrives there.
    bool created;
  };
  // In the link case the two settings differ as text but lead to the same folder, so the send goes
  // ahead without --force.
  const Case cases[] = {
      {"no folder anywhere", std::nullopt, std::nullopt, false,
       std::string("Lightroom Classic's Auto Import isn't set up yet, so there's nowhere to send "
                   "photos. ") +
           kHowTo,
       std::nullopt, false},
      {"override disagrees with Lightroom", "Auto Import", "Other", false,
       "Lightroom is watching {root}/Auto Import but VEK Kestrune is set to send to {root}/Other. "
       "Change one so they match (Settings > Watched folder), or Lightroom won't see the photos.",
       std::nullopt, false},
      {"--force sends to the override", "Auto Import", "Other", true, std::nullopt, "Other", true},
      {"override while Lightroom has none", std::nullopt, "Other", false, std::nullopt, "Other",
       true},
      {"the same folder through a link is no disagreement", "Auto Import", "Link", false,
       std::nullopt, "Auto Import", false},
      {"a missing folder is made with its parents", "new/deeper/Auto Import", std::nullopt, false,
       std::nullopt, "new/deeper/Auto Import", true},
      {"inside a Photos library", "Photos Library.photoslibrary/in", std::nullopt, false,
       "refusing to touch a protected item (Photos library, Lightroom catalog or camera card): "
       "{root}/Photos Library.photoslibrary/in",
       std::nullopt, false},
      {"on a camera card", "Volumes/EOS/in", std::nullopt, false,
       "refusing to touch a protected item (Photos library, Lightroom catalog or camera card): "
       "{root}/Volumes/EOS/in",
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox sb;
    const std::string r0 = sb.root().string();
    auto expand = [&](std::string s) {
      for (size_t at; (at = s.find("{root}")) != std::string::npos;) s.replace(at, 6, r0);
      return s;
    };
    standard_setup(sb, sb.root());
    // Replaces the preferences standard_setup has just written, now with the case's folder and no
    // catalog. Its other effects, Lightroom closed and plenty of space, stay.
    set_lightroom(sb,
                  c.lightroom ? std::optional<fs::path>(sb.root() / *c.lightroom) : std::nullopt,
                  std::nullopt);
    fs::create_directories(sb.root() / "Auto Import");
    // The link can serve as an override only because its target is made first, and it exists in
    // all the cases so that their starting point is the same.
    fs::create_directory_symlink(sb.root() / "Auto Import", sb.root() / "Link");
    sb.make_card("EOS");
    if (c.override_folder)
      write_settings(sb, {{"watched_folder", (sb.root() / *c.override_folder).string()}});
    const fs::path photo = sb.write_file("Shoot/IMG_1.JPG", "one");
    std::vector<std::string> args = {"--json", "send-files", photo.string()};
    if (c.force) args.push_back("--force");
    const testkit::RunResult r = sb.run(args);
    if (c.error) {
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_EQ(r.doc()["error"], expand(*c.error));
      // Checks the targets that the refused cases would have created, whichever case is running.
      EXPECT_FALSE(fs::exists(sb.root() / "Other"));
      EXPECT_FALSE(fs::exists(sb.root() / "Photos Library.photoslibrary"));
      EXPECT_FALSE(fs::exists(sb.root() / "Volumes/EOS/in"));
      EXPECT_TRUE(tree(sb.root() / "Auto Import").empty());
    } else {
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(tree(sb.root() / *c.arrives_in), (Files{{"IMG_1.JPG", "one"}}));
      const ordered_json doc = r.doc();
      // Reports the folder as it was configured, the override if there is one. In the link case
      // that is Link, although the file is found in Auto Import.
      EXPECT_EQ(doc["destination"]["watched_folder"],
                (sb.root() / (c.override_folder ? *c.override_folder : *c.lightroom)).string());
      // No catalog was set in the preferences, so the report holds null and the note explains what
      // will happen instead.
      EXPECT_EQ(doc["destination"]["catalog"], nullptr);
      EXPECT_EQ(doc["destination"]["catalog_note"],
                "Going into whichever catalog Lightroom Classic opens next (it hasn't recorded "
                "one yet).");
    }
    std::vector<std::string> created;
    for (const std::string& line : log_messages(sb, "INFO"))
      if (line.starts_with("created watched folder ")) created.push_back(line);
    // One entry for the final folder, even for new/deeper/Auto Import, where the missing parents
    // are made along with it.
    if (c.created) {
      EXPECT_EQ(created, std::vector<std::string>{"created watched folder " +
                                                  (sb.root() / *c.arrives_in).string()});
    } else {
      EXPECT_TRUE(created.empty());
    }
  }
}

TEST_F(SendFilesTest, AWatchedFolderThatIsAFileStopsTheRun) {
  // Not the fixture's sandbox, where SetUp has already made a folder of this name.
  testkit::Sandbox sb;
  const fs::path in_the_way = sb.write_file("Auto Import", "not a folder");
  standard_setup(sb, in_the_way);
  const fs::path photo = sb.write_file("Shoot/IMG_1.JPG", "one");
  const testkit::RunResult r = sb.run({"--json", "send-files", photo.string()});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  // Asks only that some error text is given and leaves the wording open.
  EXPECT_NE(r.doc()["error"].get<std::string>(), "");
  // The file in the way must not be replaced by a folder or written to.
  EXPECT_EQ(sb.read_file(in_the_way), "not a folder");
}

TEST_F(SendFilesTest, TooLittleSpaceForEverythingEndsTheRunBeforeAnyCopy) {
  // 10,000,000 KB times 1024 is 10,240,000,000 bytes, which the message rounds to 10.2 GB.
  set_free_kb(sb_, 10000000);  // 10.24 GB: less than the reserve alone
  const fs::path shoot = sb_.root() / "Shoot";
  write_tree(sb_, shoot, {{"IMG_1.JPG", "one"}, {"IMG_2.CR2", "two!"}});
  const testkit::RunResult r = send({p(shoot)});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  const std::string sentence = low_space_sentence(watched_, "7 bytes", "10.2 GB");
  EXPECT_EQ(r.doc()["error"], sentence);
  EXPECT_TRUE(tree(watched_).empty());
  EXPECT_TRUE(staging_subfolders(sb_).empty());
  // The start of the send is logged before the space check, so this entry is there although
  // nothing was copied; no outcome follows at INFO level.
  EXPECT_EQ(log_messages(sb_, "INFO"),
            std::vector<std::string>{"send 2 files -> " + p(watched_) +
                                     " (Going into the Lightroom catalog: Travel)"});
  const auto errors = log_messages(sb_, "ERROR");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), sentence), 2);  // the check, the report
}

TEST_F(SendFilesTest, SendsInBatchesOfAHundredWithProgressAroundEach) {
  const fs::path shoot = sb_.root() / "Shoot";
  // Starting at 1000 keeps all the numbers four digits long, so sorting by name gives the counting
  // order that the batches are checked against.
  for (int i = 0; i < 250; ++i)
    sb_.write_file(shoot / ("IMG_" + std::to_string(1000 + i) + ".JPG"), "0123456789");
  const testkit::RunResult r = sb_.run({"--json", "--progress", "send-files", p(shoot)});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // 250 files make batches of 100, 100 and 50. Each has one event before it, with the count so
  // far, and one after it with the new count.
  EXPECT_EQ(progress_events(r.err), (std::vector<Progress>{{0, 250, "Copying 1-100 of 250..."},
                                                           {100, 250, "100 of 250 sent"},
                                                           {100, 250, "Copying 101-200 of 250..."},
                                                           {200, 250, "200 of 250 sent"},
                                                           {200, 250, "Copying 201-250 of 250..."},
                                                           {250, 250, "250 of 250 sent"}}));
  EXPECT_EQ(r.doc()["sent"], 250);
  EXPECT_EQ(tree(watched_).size(), 250u);
  EXPECT_TRUE(staging_subfolders(sb_).empty());
  // The whole estimate first, then what is left before each batch.
  EXPECT_EQ(sb_.calls("df").size(), 4u);
}

TEST_F(SendFilesTest, SpaceRunningShortBeforeALaterBatchFailsTheRestInTextForm) {
  const fs::path shoot = sb_.root() / "Shoot";
  for (int i = 0; i < 250; ++i)
    sb_.write_file(shoot / ("IMG_" + std::to_string(1000 + i) + ".JPG"), "0123456789");
  // The whole estimate, batch one and batch two find room; before batch three the drive
  // holds 10.24 GB, less than the 500 bytes left plus the reserve.
  const std::string plenty = df_output(kPlentyKb);
  // One answer per df call, used in order: the first for the whole estimate, then one for each of
  // the three batches.
  sb_.write_file(sb_.fixtures_dir() / "df_sequence.json",
                 ordered_json::array({{{"stdout", plenty}},
                                      {{"stdout", plenty}},
                                      {{"stdout", plenty}},
                                      {{"stdout", df_output(10000000)}}})
                     .dump());
  const testkit::RunResult r = sb_.run({"--progress", "send-files", p(shoot)});
  // Exit code 2 marks a send that was only partly done, unlike the 1 of the runs above that
  // delivered nothing.
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  const std::string summary = travel_sent(200) + " 50 could not be sent; see the list." + kClosed;
  std::string expected = low_space_sentence(watched_, "500 bytes", "10.2 GB") + " " + summary;
  // Batch three begins at index 200, so the list runs from IMG_1200.JPG to IMG_1249.JPG.
  for (int i = 200; i < 250; ++i)
    expected += "\n  - " + p(shoot / ("IMG_" + std::to_string(1000 + i) + ".JPG")) +
                ": not sent: the Mac ran low on space";
  EXPECT_EQ(r.out, expected + "\n");
  // The space check comes before a batch is announced, so there is no "Copying 201-250" event.
  EXPECT_EQ(progress_events(r.err), (std::vector<Progress>{{0, 250, "Copying 1-100 of 250..."},
                                                           {100, 250, "100 of 250 sent"},
                                                           {100, 250, "Copying 101-200 of 250..."},
                                                           {200, 250, "200 of 250 sent"}}));
  EXPECT_EQ(tree(watched_).size(), 200u);
  // Index 199 is the last file of batch two and index 200 the first of batch three, which pins the
  // cut to the batch boundary.
  EXPECT_TRUE(tree(watched_).contains("IMG_1199.JPG"));
  EXPECT_FALSE(tree(watched_).contains("IMG_1200.JPG"));
  EXPECT_TRUE(staging_subfolders(sb_).empty());
  // The log keeps the summary without the shortfall in front of it.
  const auto errors = log_messages(sb_, "ERROR");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "files: " + summary), 1);
  // Each of the 50 files left behind also has an ERROR entry of its own.
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& l) { return l.starts_with("not sent: "); }),
            50);
}

}  // namespace
