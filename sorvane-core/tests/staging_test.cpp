/*
 * Exercises the staging layer against real files in a throwaway sandbox: work folders are created
 * and swept, files are copied and moved, free names are chosen, and leftovers of killed copies are
 * cleared. Most tests build a Guard from a sandbox context, allow a destination folder if they
 * need one, act, then check both the result and what is left on disk. Refusals by the guard are
 * compared by kind through refusal_of, while system failures are checked as Error. The interrupted
 * and raced copies read from a named pipe, so the test decides when the source pauses or ends.
 * Those tests depend on their order of steps: start the reader, open the pipe, write, wait for the
 * bytes to show up, interfere, and only then close or kill.
 */
#include "foundation/staging.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "foundation/file_digest.hpp"
#include "foundation/guard.hpp"
#include "foundation/run_context.hpp"
#include "other_file_system.hpp"
#include "sandbox.hpp"
#include "sandbox_context.hpp"

namespace sorvane {
namespace {

using testkit::read_all;
using testkit::sandbox_context;

// The tests that cross file systems pass a support folder on the other one, so that staging and
// the watched folder lie on different volumes.
RunContext context_with_support(const testkit::Sandbox& sb, const fs::path& support) {
  RunContext ctx = sandbox_context(sb);
  ctx.support_dir = support;
  return ctx;
}

// The stream is a temporary, destroyed at the end of its statement, so the bytes are flushed
// before the path is returned. An existing file is truncated and rewritten, which lets callers
// reuse a name.
fs::path put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Directory order is unspecified, so the names are sorted by byte value to compare with fixed
// lists. Dot files are listed too, which is how a forgotten temporary shows up.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Call this after a folder has been filled, because adding an entry renews the folder's own time.
// A link's own time is set, not its target's.
void set_mtime(const fs::path& p, std::time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// An empty result means the action finished without a refusal. Exceptions other than GuardError
// pass through and fail the calling test.
std::optional<GuardError::Kind> refusal_of(const std::function<void()>& act) {
  try {
    act();
  } catch (const GuardError& e) {
    return e.kind();
  }
  return std::nullopt;
}


TEST(StagingTest, WorkFoldersInOneSecondTakeTheNextAttempt) {
  testkit::Sandbox sb;
  const Guard guard = Guard::create(sandbox_context(sb));
  const std::string prefix = "files-";
  for (int tries = 0; tries < 3; ++tries) {
    const fs::path first = new_staging_folder(guard, "files");
    const fs::path second = new_staging_folder(guard, "files");
    const std::string a = first.filename(), b = second.filename();
    ASSERT_EQ(first.parent_path(), guard.staging_dir());
    ASSERT_TRUE(fs::is_directory(first) && fs::is_directory(second));
    const std::string pid = std::to_string(::getpid());
    // With pid 1234 the name has 6 + 16 + 4 + 2 = 28 characters: the prefix, a 15-character stamp
    // and its separator, the pid, then "-0" for the first attempt.
    ASSERT_EQ(a.size(), prefix.size() + 16 + pid.size() + 2) << a;
    EXPECT_EQ(a.substr(a.size() - pid.size() - 2), pid + "-0");
    // Only two folders with the same stamp compete for a name. A pair that straddles the change of
    // second proves nothing about the attempt number, so another pair is made.
    if (a.substr(0, prefix.size() + 15) != b.substr(0, prefix.size() + 15))
      continue;  // a second passed
    EXPECT_EQ(b.substr(b.size() - pid.size() - 2), pid + "-1");
    return;
  }
  ADD_FAILURE() << "never created two folders within one second";
}

TEST(StagingTest, SweepRemovesOnlyFoldersOlderThanAnHour) {
  testkit::Sandbox sb;
  const Guard guard = Guard::create(sandbox_context(sb));
  const fs::path s = guard.staging_dir();
  // A fixed clock is handed to the sweep, so the ages below are exact to the second and do not
  // depend on how fast the test runs.
  const std::time_t now = 1'700'000'000;
  put(s / "old/IMG.JPG", "x");
  // The link leads to the sandbox root, which also holds the support folder; a removal that
  // descended through it would destroy far more than "old".
  fs::create_directory_symlink(sb.root(), s / "old/link-out");
  put(s / "old-but-kept/IMG.JPG", "x");
  set_mtime(s / "old-but-kept", now - 999999);
  fs::create_directories(s / "hour");
  fs::create_directories(s / "future");
  put(s / "old-file.txt", "stays");
  // The limit is strict: an age of 3601 seconds is swept, exactly 3600 stays, and a time in the
  // future stays as well. The times are set last because creating the contents would have renewed
  // them.
  set_mtime(s / "old", now - 3601);
  set_mtime(s / "hour", now - 3600);
  set_mtime(s / "future", now + 60);
  set_mtime(s / "old-file.txt", now - 999999);
  // A live run's folder, its last file written long ago (a slow copy of a large video).
  const fs::path live = new_staging_folder(guard, "card");
  // Two hours is past the limit, so age alone would condemn this folder; it must survive because
  // the run that made it is still alive.
  set_mtime(live, now - 7200);

  // Of the entries past the limit, one is on the keep list, one is a plain file and one belongs to
  // a live run, which leaves "old" as the single path reported.
  EXPECT_EQ(sweep_stale_staging(guard, {s / "old-but-kept"}, now), std::vector<fs::path>{s / "old"});
  EXPECT_EQ(names_in(s), (std::vector<std::string>{live.filename(), "future", "hour",
                                                   "old-but-kept", "old-file.txt"}));
  EXPECT_TRUE(fs::exists(sb.support_dir())) << "the sweep followed a link out";
  // Explicit removal still works on the live folder that the sweep has just spared.
  remove_staged(guard, live);
  EXPECT_FALSE(fs::exists(live));
}

TEST(StagingTest, RemoveStagedDeletesOnlyInsideStaging) {
  testkit::Sandbox sb;
  const Guard guard = Guard::create(sandbox_context(sb));
  const fs::path s = guard.staging_dir();
  const fs::path outside = put(sb.root() / "outside/keep.txt", "keep").parent_path();
  fs::create_directory_symlink(outside, s / "link-out");
  put(s / "file.txt", "x");
  put(s / "work/a/b.jpg", "x");
  fs::create_directory_symlink(outside, s / "work/a/link-out");
  fs::create_directories(s / "Cat Previews.lrdata");

  struct Case {
    const char* name;
    fs::path path;
    std::optional<GuardError::Kind> refused;
  };
  // The cases share one tree and run in order. A path that is already gone counts as success, so
  // cleaning up twice is harmless, and a link inside a removed folder is deleted as a link with
  // its target left alone.
  const Case cases[] = {
      {"the staging folder itself", s, GuardError::Kind::DeleteOutsideStaging},
      {"staging folder spelt with a slash", fs::path(s.string() + "/."),
       GuardError::Kind::DeleteOutsideStaging},
      {"outside", outside, GuardError::Kind::DeleteOutsideStaging},
      {"link in staging to outside", s / "link-out", GuardError::Kind::DeleteOutsideStaging},
      {"protected name", s / "Cat Previews.lrdata", GuardError::Kind::Protected},
      {"gone already", s / "never-made", std::nullopt},
      {"folder holding a link out", s / "work", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal_of([&] { remove_staged(guard, c.path); }), c.refused);
  }
  EXPECT_FALSE(fs::exists(s / "work"));
  EXPECT_EQ(read_all(outside / "keep.txt"), "keep");
  // A plain file lies inside staging, so what stops it is not its place but its type, reported as
  // a system error with ENOTDIR.
  try {
    remove_staged(guard, s / "file.txt");
    ADD_FAILURE() << "removed a plain file";
  } catch (const Error& e) {
    EXPECT_EQ(e.errno_value(), ENOTDIR);
  }
  EXPECT_TRUE(fs::exists(s / "file.txt"));
}

TEST(StagingTest, CopyHashesTheBytesAndKeepsTheTime) {
  testkit::Sandbox sb;
  const Guard guard = Guard::create(sandbox_context(sb));
  // Three MiB plus 5 bytes needs more than one read and ends in a short one. The pattern repeats
  // every 251 bytes, so the second MiB starts at offset 149 of the pattern and a repeated or
  // swapped block would change the content.
  std::string big(3 * 1048576 + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  struct Case {
    const char* name;
    std::string content;
    std::string sha256;  // empty: compare with sha256_file of the source
  };
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"several chunks", big, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = put(sb.root() / "card" / std::to_string(n), c.content);
    // A time long past cannot be mistaken for the moment the copy was made.
    set_mtime(src, 978307200);
    const fs::path dst = guard.staging_dir() / ("copy-" + std::to_string(n++));
    const CopiedFile copied = copy_new(guard, src, dst);
    EXPECT_EQ(copied.path, dst);
    EXPECT_EQ(copied.bytes, c.content.size());
    // The two short cases pin the digest to known values, and the next check holds sha256_file to
    // the same values; that makes it a fair reference for the large case.
    EXPECT_EQ(copied.sha256, c.sha256.empty() ? sha256_file(src).sha256 : c.sha256);
    EXPECT_EQ(sha256_file(dst).sha256, copied.sha256);
    EXPECT_TRUE(files_identical(src, dst));
    EXPECT_EQ(fs::last_write_time(dst), fs::last_write_time(src));
  }
}

TEST(StagingTest, CopyNeverReplacesAnythingAndLeavesNoPartialFile) {
  testkit::Sandbox sb;
  const Guard guard = Guard::create(sandbox_context(sb));
  const fs::path s = guard.staging_dir();
  const fs::path src = put(sb.root() / "src.jpg", "new bytes");
  put(s / "taken.jpg", "old bytes");
  // An existence check that follows links reports this name as free, and creating a file through
  // it would make would-appear.jpg outside staging. The link itself must count as taken.
  fs::create_symlink(sb.root() / "would-appear.jpg", s / "dangling.jpg");
  fs::create_directories(sb.root() / "a-folder");

  EXPECT_EQ(refusal_of([&] { copy_new(guard, src, s / "taken.jpg"); }),
            GuardError::Kind::WouldOverwrite);
  EXPECT_EQ(read_all(s / "taken.jpg"), "old bytes");
  EXPECT_EQ(refusal_of([&] { copy_new(guard, src, s / "dangling.jpg"); }),
            GuardError::Kind::WouldOverwrite);
  EXPECT_FALSE(fs::exists(sb.root() / "would-appear.jpg"));
  // The sandbox root was not allowed for this guard, so the destination is refused although the
  // name is free.
  EXPECT_EQ(refusal_of([&] { copy_new(guard, src, sb.root() / "out.jpg"); }),
            GuardError::Kind::OutsideAllowed);

  // Reading a folder fails after the destination was created: it must not stay behind.
  EXPECT_THROW(copy_new(guard, sb.root() / "a-folder", s / "partial.jpg"), Error);
  // The status of the entry itself is read, so even a dangling link left under this name would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(s / "partial.jpg")));
}

TEST(StagingTest, MoveWithinOneVolumeLinksAndNeverReplaces) {
  testkit::Sandbox sb;
  Guard guard = Guard::create(sandbox_context(sb));
  const fs::path watched = sb.root() / "watched";
  fs::create_directories(watched);
  // Staging is writable from the start, but any other destination has to be allowed first.
  guard.allow_folder(watched);
  const fs::path staged = put(guard.staging_dir() / "b/IMG.JPG", "photo");
  struct stat before;
  ASSERT_EQ(::stat(staged.c_str(), &before), 0);

  ASSERT_TRUE(move_no_overwrite(guard, staged, watched / "IMG.JPG"));
  struct stat st;
  ASSERT_EQ(::stat((watched / "IMG.JPG").c_str(), &st), 0);
  // The same inode before and after shows that the file itself changed its name and no bytes were
  // copied.
  EXPECT_EQ(st.st_ino, before.st_ino);
  EXPECT_FALSE(fs::exists(staged));

  const fs::path second = put(guard.staging_dir() / "b/IMG.JPG", "another photo");
  // A taken name is an ordinary false, not an exception, and the staged file stays where it was so
  // that the caller can try another name.
  EXPECT_FALSE(move_no_overwrite(guard, second, watched / "IMG.JPG"));
  EXPECT_EQ(read_all(watched / "IMG.JPG"), "photo");
  EXPECT_EQ(read_all(second), "another photo");

  // A move ends by deleting its source, so a source outside staging is refused under the deletion
  // rule even though the destination is allowed.
  const fs::path loose = put(sb.root() / "loose.jpg", "not staged");
  EXPECT_EQ(refusal_of([&] { move_no_overwrite(guard, loose, watched / "loose.jpg"); }),
            GuardError::Kind::DeleteOutsideStaging);
}

TEST(StagingTest, FreeNamesKeepPhotoAndSidecarOnOneStem) {
  testkit::Sandbox sb;
  const fs::path f = sb.root() / "folder";
  put(f / "IMG_0001.CR3", "");
  // The extension is in upper case while the cases ask for "xmp", so the sidecar must be
  // recognised whatever its case, also where the file system tells the two apart.
  put(f / "IMG_0002.XMP", "");
  put(f / "archive.tar.gz", "");
  put(f / ".hidden", "");
  put(f / "name.", "");
  fs::create_symlink(f / "nowhere", f / "dangling.jpg");
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> siblings;
    const char* expected;
  };
  // The number goes before the last dot: archive.tar.gz becomes archive.tar-1.gz. A taken sidecar
  // moves the photo on as well, since IMG_0002-1.CR3 can have a sidecar of the same stem while
  // IMG_0002.CR3 cannot.
  const Case cases[] = {
      {"free", "IMG_0009.CR3", {"xmp"}, "IMG_0009.CR3"},
      {"taken", "IMG_0001.CR3", {}, "IMG_0001-1.CR3"},
      {"only the sidecar taken", "IMG_0002.CR3", {"xmp"}, "IMG_0002-1.CR3"},
      {"sidecar ignored without siblings", "IMG_0002.CR3", {}, "IMG_0002.CR3"},
      {"several dots", "archive.tar.gz", {}, "archive.tar-1.gz"},
      {"leading dot is no extension", ".hidden", {}, ".hidden-1"},
      {"empty extension", "name.", {}, "name-1."},
      {"dangling link counts as taken", "dangling.jpg", {}, "dangling-1.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_free_name(f, c.file, c.siblings), c.expected);
  }
}

TEST(StagingTest, FilesIdenticalComparesEveryByte) {
  testkit::Sandbox sb;
  // The differing byte is the last of 1 MiB + 10, so a comparison that stopped after the first MiB
  // would call the files equal.
  std::string a(1048576 + 10, 'a');
  std::string b = a;
  b.back() = 'b';
  struct Case {
    const char* name;
    std::string left, right;
    bool same;
  };
  const Case cases[] = {
      {"equal", a, a, true},
      {"last byte differs", a, b, false},
      {"sizes differ", a, a.substr(1), false},
      {"both empty", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are written anew for each case, and both are complete before the comparison
    // starts.
    EXPECT_EQ(files_identical(put(sb.root() / "l", c.left), put(sb.root() / "r", c.right)), c.same);
  }
  // A file that cannot be read is an error, not "different"; "l" still exists from the last case,
  // so the missing side is the cause.
  EXPECT_THROW(files_identical(sb.root() / "l", sb.root() / "missing"), Error);
}

TEST(StagingTest, MoveAcrossFileSystemsCopiesThenRemovesTheSource) {
  testkit::Sandbox sb;
  const testkit::OtherFileSystemFolder shm(sb.root());
  if (shm.path().empty()) GTEST_SKIP() << "no /dev/shm on a file system of its own";
  Guard guard = Guard::create(context_with_support(sb, shm.path() / "support"));
  const fs::path watched = sb.root() / "watched";
  fs::create_directories(watched);
  guard.allow_folder(watched);
  // Across volumes a link is impossible and the bytes must be copied; the odd size of 2 MiB + 3
  // leaves a short last piece.
  const std::string bytes(2 * 1048576 + 3, 'p');
  const fs::path staged = put(guard.staging_dir() / "b/IMG.JPG", bytes);

  EXPECT_TRUE(move_no_overwrite(guard, staged, watched / "IMG.JPG"));
  EXPECT_EQ(read_all(watched / "IMG.JPG"), bytes);
  EXPECT_FALSE(fs::exists(staged));

  const fs::path second = put(guard.staging_dir() / "b/IMG.JPG", "second");
  // The contract is the same as on one volume: false, with both files untouched.
  EXPECT_FALSE(move_no_overwrite(guard, second, watched / "IMG.JPG"));
  EXPECT_EQ(read_all(second), "second");
  EXPECT_EQ(read_all(watched / "IMG.JPG"), bytes);
  EXPECT_EQ(names_in(watched), std::vector<std::string>{"IMG.JPG"}) << "a temporary stayed";
}

TEST(StagingTest, MoveAcrossFileSystemsKilledMidCopyLeavesNoFinalName) {
  testkit::Sandbox sb;
  const testkit::OtherFileSystemFolder shm(sb.root());
  if (shm.path().empty()) GTEST_SKIP() << "no /dev/shm on a file system of its own";
  Guard guard = Guard::create(context_with_support(sb, shm.path() / "support"));
  const fs::path watched = sb.root() / "watched";
  fs::create_directories(watched);
  guard.allow_folder(watched);
  // A pipe as the staged file: the copy reads what we write and then waits for more, so
  // the kill lands mid-copy every time.
  const fs::path staged = guard.staging_dir() / "b/IMG_0002.CR3";
  fs::create_directories(staged.parent_path());
  ASSERT_EQ(::mkfifo(staged.c_str(), 0600), 0);

  // The fork comes before the pipe is opened for writing. A child that inherited the writing end
  // would keep its own source from ever reaching end of file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit on both paths, so it runs neither the rest of the test
    // program nor the sandbox's destructors.
    int status = 0;
    try {
      move_no_overwrite(guard, staged, watched / "IMG_0002.CR3");
    } catch (const std::exception&) {
      status = 1;
    }
    ::_exit(status);
  }
  // Opening for writing blocks until the child has opened the pipe for reading, which lines the
  // two processes up without a sleep.
  const int fifo = ::open(staged.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  const std::string chunk(256 * 1024, 'r');
  ASSERT_EQ(::write(fifo, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));

  bool copying = false;
  // Polls about once a millisecond, ten thousand times at most, so a copy that does not start ends
  // in the assertion below instead of an endless wait.
  for (int i = 0; i < 10000 && !copying; ++i) {
    for (const auto& e : fs::directory_iterator(watched)) {
      std::error_code ec;
      if (e.file_size(ec) >= chunk.size()) copying = true;
    }
    if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGKILL);
  // The child is killed and reaped before the pipe is closed. Closing first would look like the
  // end of the source, and the copy could finish and take its final name.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(fifo);
  ASSERT_TRUE(copying) << "the copy never started";
  EXPECT_TRUE(WIFSIGNALED(status));
  for (const std::string& name : names_in(watched)) {
    EXPECT_EQ(name[0], '.') << name << " is visible under a name Lightroom would import";
  }
}

// Writes into a FIFO from a thread so that a copy reading it stops where the test wants.
class FifoSource {
 public:
  // Only creates the pipe. Opening is a separate step because it blocks until the copy, started in
  // between, opens the other end.
  explicit FifoSource(const fs::path& path) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  // Blocks until a reader opens it.
  void open() { fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC); }
  // Blocks while the pipe is full, so returning means the reader has taken all but what the pipe
  // can hold.
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // This is the end of file that lets the copy finish. Resetting the descriptor keeps the
  // destructor from closing it a second time.
  void close() {
    ::close(fd_);
    fd_ = -1;
  }
  ~FifoSource() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  fs::path path_;
  // Is -1 while the pipe is not open for writing.
  int fd_ = -1;
};

// Waits until `folder` holds a hidden partial of at least `bytes` bytes; its name, or empty.
std::string wait_for_partial(const fs::path& folder, uintmax_t bytes) {
  for (int i = 0; i < 10000; ++i) {
    for (const auto& e : fs::directory_iterator(folder)) {
      std::error_code ec;
      // The name filter keeps finished files and files put there by the test from being taken for
      // a copy under way.
      if (is_partial_name(e.path().filename().native()) && e.file_size(ec) >= bytes)
        return e.path().filename();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Reached after roughly ten seconds without a match; callers assert that the name is not empty.
  return "";
}

TEST(StagingTest, AKilledCopysPartialIsSweptAtOnceALiveOnesNeverIs) {
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "the copy was killed" : "the copy is still under way");
    testkit::Sandbox sb;
    Guard guard = Guard::create(sandbox_context(sb));
    const fs::path backup = sb.root() / "Backup";
    fs::create_directories(backup);
    guard.allow_folder(backup);
    const fs::path source = sb.root() / "IMG_0001.CR3";
    FifoSource fifo(source);

    // Forked while the parent has not yet opened the pipe, so the child holds no writing end and
    // the parent's close alone ends the source.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        copy_new(guard, source, backup / "IMG_0001.CR3");
      } catch (const std::exception&) {
      }
      ::_exit(0);
    }
    fifo.open();
    fifo.write(std::string(300000, 'r'));
    const std::string partial = wait_for_partial(backup, 300000);
    if (killed) {
      ::kill(child, SIGKILL);
      int status = 0;
      // Once the child is reaped its descriptors are closed, and any lock held through them is
      // gone before the sweep looks.
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    ASSERT_FALSE(partial.empty()) << "the copy never started";
    EXPECT_EQ(names_in(backup), std::vector<std::string>{partial})
        << "the photo's own name must not exist before the copy is whole";

    const OpenFolder folder = OpenFolder::open(backup, FollowLink::No);
    const std::time_t now = std::time(nullptr);
    if (killed) {
      // The partial is only moments old, so it goes because nobody holds it, not because of its
      // age.
      EXPECT_EQ(sweep_stale_partials(guard, folder, now), std::vector<fs::path>{backup / partial});
      EXPECT_TRUE(names_in(backup).empty());
    } else {
      // The clock is set two hours ahead to show that age does not condemn a partial that is still
      // held.
      EXPECT_TRUE(sweep_stale_partials(guard, folder, now + 7200).empty())
          << "a copy that outlasts an hour is still being written";
      fifo.write("rest");
      fifo.close();
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // The complete content, 300000 bytes plus the 4 of "rest", proves that the sweep left the
      // running copy undisturbed.
      EXPECT_EQ(read_all(backup / "IMG_0001.CR3"), std::string(300000, 'r') + "rest");
      EXPECT_EQ(names_in(backup), std::vector<std::string>{"IMG_0001.CR3"});
    }
  }
}

TEST(StagingTest, SweepOfPartialsRemovesOnlyTemporariesNoCopyHolds) {
  testkit::Sandbox sb;
  Guard guard = Guard::create(sandbox_context(sb));
  const fs::path f = sb.root() / "Watched";
  guard.allow_folder(f);
  // A partial's name is the prefix and two numbers with nothing after them. The next entries each
  // break one condition: held by a lock, another name, a missing or non-numeric part, an added
  // extension, a folder, a link.
  put(f / ".sorvane-partial-41-7", "dead run");
  put(f / ".sorvane-partial-41-6", "held by a live copy");
  put(f / "IMG_0001.JPG", "a photo");
  put(f / ".sorvane-partial-41", "not our name");
  put(f / ".sorvane-partial-41-7.jpg", "not our name");
  put(f / ".sorvane-partial-x-1", "not our name");
  fs::create_directories(f / ".sorvane-partial-41-8");
  fs::create_symlink(sb.root() / "elsewhere", f / ".sorvane-partial-41-9");
  const int live = ::open((f / ".sorvane-partial-41-6").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  // Such a lock belongs to the open file, not the process, so the sweep's own attempt on the same
  // file conflicts with it even inside this one process.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  const std::vector<std::string> all = names_in(f);
  const OpenFolder folder = OpenFolder::open(f, FollowLink::No);

  EXPECT_EQ(sweep_stale_partials(guard, folder, std::time(nullptr)),
            std::vector<fs::path>{f / ".sorvane-partial-41-7"});
  // The expected remainder is the earlier listing minus one name, so any other entry removed or
  // added fails the check.
  std::vector<std::string> rest = all;
  rest.erase(std::find(rest.begin(), rest.end(), ".sorvane-partial-41-7"));
  EXPECT_EQ(names_in(f), rest);
  ::close(live);
}

TEST(StagingTest, ANameTakenDuringTheCopyIsNeverReplaced) {
  testkit::Sandbox sb;
  Guard guard = Guard::create(sandbox_context(sb));
  const fs::path f = sb.root() / "Backup";
  fs::create_directories(f);
  guard.allow_folder(f);
  const OpenFolder folder = OpenFolder::open(f, FollowLink::No);
  const std::string bytes(200000, 'p');

  // copy_new_at: the name appears while the bytes are still coming.
  {
    FifoSource fifo(sb.root() / "one");
    // Written by the copier thread and read only after join, which makes the access orderly
    // without a lock.
    std::optional<GuardError::Kind> refused;
    std::thread copier([&] {
      refused = refusal_of([&] { copy_new_at(guard, sb.root() / "one", folder, "A.JPG"); });
    });
    fifo.open();
    fifo.write(bytes);
    // Waiting for the bytes puts the copy past its start, so the name created next is met when the
    // finished copy claims it, not before it begins.
    ASSERT_FALSE(wait_for_partial(f, bytes.size()).empty());
    put(f / "A.JPG", "another process's file");
    fifo.close();
    copier.join();
    EXPECT_EQ(refused, GuardError::Kind::WouldOverwrite);
    EXPECT_EQ(read_all(f / "A.JPG"), "another process's file");
    EXPECT_EQ(names_in(f), std::vector<std::string>{"A.JPG"}) << "the temporary stayed";
  }
  // copy_into_folder: the same race ends in the next free name, the copy made again.
  {
    FifoSource fifo(sb.root() / "two");
    std::optional<CopiedFile> copied;
    std::thread copier([&] {
      copied = copy_into_folder(guard, sb.root() / "two", folder, "B.JPG", {}, CopyCache::Bypass);
    });
    fifo.open();
    fifo.write(bytes);
    ASSERT_FALSE(wait_for_partial(f, bytes.size()).empty());
    put(f / "B.JPG", "another process's file");
    // The second attempt opens the source again: a plain file with the same bytes by then.
    fs::rename(put(sb.root() / "two-again", bytes), sb.root() / "two");
    // Closed only after B.JPG exists and the source path has been replaced. The first attempt
    // keeps reading the pipe it already opened, while a second one opening a pipe without a writer
    // would block.
    fifo.close();
    copier.join();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->path, f / "B-1.JPG");
    EXPECT_EQ(copied->bytes, bytes.size());
    EXPECT_EQ(read_all(f / "B-1.JPG"), bytes);
    EXPECT_EQ(read_all(f / "B.JPG"), "another process's file");
    // A.JPG remains from the first part, and B-1.JPG sorts before B.JPG because a hyphen has a
    // lower byte value than a dot.
    EXPECT_EQ(names_in(f), (std::vector<std::string>{"A.JPG", "B-1.JPG", "B.JPG"}));
  }
}

TEST(StagingTest, AnOpenFolderIsWrittenEvenWhenAnotherIsSwappedIntoItsPath) {
  testkit::Sandbox sb;
  Guard guard = Guard::create(sandbox_context(sb));
  const fs::path backup = sb.root() / "Backup";
  fs::create_directories(backup / "2024-05-01");
  fs::create_directories(sb.root() / "Elsewhere");
  // The whole root is allowed, so a write that landed in Elsewhere would not be refused by the
  // guard; only the held folder keeps it out.
  guard.allow_folder(sb.root());
  const fs::path src = put(sb.root() / "IMG.JPG", "photo");
  // Opened before the swap: the handle stays with the real folder through the rename, while its
  // path soon leads to Elsewhere.
  const OpenFolder folder = OpenFolder::open(backup / "2024-05-01", FollowLink::No);
  fs::rename(backup / "2024-05-01", backup / "moved");
  fs::create_directory_symlink(sb.root() / "Elsewhere", backup / "2024-05-01");

  const CopiedFile copy = copy_new_at(guard, src, folder, "IMG.JPG");
  // The result names the path the folder was opened by, although the bytes went to the folder now
  // called "moved".
  EXPECT_EQ(copy.path, backup / "2024-05-01" / "IMG.JPG");
  EXPECT_EQ(read_all(backup / "moved" / "IMG.JPG"), "photo");
  EXPECT_TRUE(fs::is_empty(sb.root() / "Elsewhere"));
  // Reading goes through the handle too. By path, IMG.JPG would be looked for in the empty
  // Elsewhere, and the free name would come out as IMG.JPG instead of IMG-1.JPG.
  EXPECT_EQ(sha256_file(folder, "IMG.JPG").sha256, copy.sha256);
  EXPECT_TRUE(files_identical(src, folder, "IMG.JPG"));
  EXPECT_EQ(find_free_name(folder, "IMG.JPG", {}), "IMG-1.JPG");

  try {
    OpenFolder::open(backup / "2024-05-01", FollowLink::No);
    ADD_FAILURE() << "followed the link";
  } catch (const Error& e) {
    // Linux answers ENOTDIR for a link opened as a folder, macOS ELOOP.
    EXPECT_TRUE(e.errno_value() == ENOTDIR || e.errno_value() == ELOOP) << e.one_line();
  }
}

}  // namespace
}  // namespace sorvane
