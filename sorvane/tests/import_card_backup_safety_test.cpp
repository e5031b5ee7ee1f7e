// import-card's backup when the helper dies part-way, when the chosen folder would lose
// the backup, when a link is swapped in for the backup folder or a dated folder while it
// runs, on many photos of one name in one day, and on a card used for a year under the
// descriptor limits a Mac starts programs with. Killed runs are killed for real, at
// points found by watching the process in /proc.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "background.hpp"
#include "foundation/file_digest.hpp"
#include "foundation/platform.hpp"
#include "foundation/staging.hpp"
#include "fingerprint.hpp"
#include "other_file_system.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::BackgroundRun;
using testkit::read_all;
using testkit::swap_names;
using testkit::visible_files;
using testkit::Sandbox;

constexpr time_t kShotAt = 1714521600;  // 2024-05-01 00:00 UTC
constexpr const char* kDated = "2024-05-01";
constexpr time_t kDay = 86400;

bool hidden(const fs::path& p) { return p.filename().native()[0] == '.'; }

std::vector<std::string> hidden_names(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (hidden(it->path())) out.push_back(it->path().filename());
  return out;
}

using testkit::tree_fingerprint;

// The bytes of every regular file under `folder`, by path relative to it, hidden
// temporaries left out.
std::map<std::string, std::string> copies_under(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().filename().native()[0] == '.') continue;
    out[it->path().lexically_relative(folder)] = read_all(it->path());
  }
  return out;
}


// Bytes that differ from file to file and from place to place within a file.
std::string photo_bytes(int seed, size_t size) {
  std::string s(size, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ULL * static_cast<uint64_t>(seed + 1);
  for (size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&s[i], &x, std::min<size_t>(8, size - i));
  }
  return s;
}

#ifdef __linux__

// What the process holds open, as /proc shows it.
struct OpenFile {
  fs::path target;
  long long pos = 0;
  int flags = 0;
};

std::vector<OpenFile> open_files(pid_t pid) {
  std::vector<OpenFile> out;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (auto it = fs::directory_iterator(fds, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    OpenFile f;
    std::error_code link_ec;
    f.target = fs::read_symlink(it->path(), link_ec);
    if (link_ec) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                       it->path().filename().native());
    for (std::string key; info >> key;) {
      if (key == "pos:") info >> f.pos;
      if (key == "flags:") info >> std::oct >> f.flags >> std::dec;
    }
    out.push_back(f);
  }
  return out;
}

// The number of the system call the process is in, or -1 when it is in none.
long current_syscall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long n = -1;
  if (!(in >> n)) return -1;
  return n;
}

bool is_partial(const fs::path& p) { return sorvane::is_partial_name(p.filename().native()); }

// A copy being written: open for writing in `folder`, whatever its name.
bool writing_in(const OpenFile& f, const fs::path& folder) {
  return (f.flags & O_ACCMODE) == O_WRONLY && f.target.parent_path() == folder;
}
#endif

class BackupSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = sb_.make_card("EOS_DIGITAL");
    watched_ = sb_.root() / "Watched";
    backup_ = sb_.root() / "Backup";
    fs::create_directories(watched_);
    sb_.set_fixture("df", json::array({{{"args", {"-Pk", "*"}},
                                        {"stdout",
                                         "Filesystem 1024-blocks Used Available Capacity Mounted "
                                         "on\n/dev/disk3s1 999999999999 1 900000000 1% /\n"}}}));
    write_settings(watched_);
  }

  void write_settings(const fs::path& watched) {
    sb_.write_file(sb_.support_dir() / "settings.json",
                   json{{"watched_folder", watched.native()}}.dump());
  }

  void add_photos(int count, size_t size) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "IMG_" + std::to_string(1001 + i) + ".CR3";
      const fs::path p = sb_.write_file(card_ / "DCIM" / "100CANON" / name, photo_bytes(i, size));
      const struct timeval tv[2] = {{kShotAt, 0}, {kShotAt, 0}};
      ASSERT_EQ(::utimes(p.c_str(), tv), 0);
      photos_[name] = read_all(p);
    }
  }

  // A photo at `rel` under DCIM, taken at `when`; its bytes join photo_set_.
  void add_photo_at(const std::string& rel, const std::string& bytes, time_t when) {
    const fs::path p = sb_.write_file(card_ / "DCIM" / rel, bytes);
    const struct timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(p.c_str(), tv), 0);
    photo_set_.insert(bytes);
  }

  // import-card with the backup folder, new files only, every kind.
  std::vector<std::string> backup_args(std::vector<std::string> extra) {
    std::vector<std::string> all = {"--json", "import-card", "--backup", backup_.native()};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  // Each photo of photo_set_ once among the files under `folder`.
  void expect_each_photo_once(const fs::path& folder) {
    std::multiset<std::string> found;
    for (const auto& [rel, bytes] : copies_under(folder)) found.insert(bytes);
    EXPECT_EQ(found.size(), photo_set_.size());
    for (const std::string& photo : photo_set_) EXPECT_EQ(found.count(photo), 1u);
  }

  std::vector<std::string> args(std::vector<std::string> extra) {
    std::vector<std::string> all = {"--json", "import-card", "--all-files", "--filter", "all"};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  // Every visible file of `folder` is a photo of the card under its own name (with `-N`
  // allowed only when `numbered`), byte for byte.
  void expect_whole_copies(const fs::path& folder, bool numbered) {
    for (const auto& [name, bytes] : visible_files(folder)) {
      std::string own = name;
      if (numbered) {
        const size_t dash = own.rfind('-'), dot = own.rfind('.');
        if (dash != std::string::npos && dot != std::string::npos && dash > 4 && dash < dot)
          own = own.substr(0, dash) + own.substr(dot);
      }
      ASSERT_TRUE(photos_.count(own)) << "unexpected file " << name << " in " << folder;
      EXPECT_TRUE(bytes == photos_.at(own)) << name << " in " << folder << " is not whole";
    }
  }

  // The rerun every killed import is followed by: one whole copy of each photo under its
  // own name, and the card safe to format.
  void expect_rerun_completes(std::vector<std::string> extra) {
    const testkit::RunResult r = sb_.run(args(extra));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto d = r.doc();
    EXPECT_EQ(d["safe_to_format"], true) << d.dump(2);
    EXPECT_EQ(visible_files(backup_ / kDated).size(), photos_.size());
    for (const auto& [name, bytes] : visible_files(backup_ / kDated)) {
      ASSERT_TRUE(photos_.count(name)) << "a second copy: " << name;
      EXPECT_TRUE(bytes == photos_.at(name)) << name;
    }
  }

  Sandbox sb_;
  fs::path card_, watched_, backup_;
  std::map<std::string, std::string> photos_;
  std::set<std::string> photo_set_;
};

TEST_F(BackupSafety, KilledDuringTheBackupLeavesOnlyWholeCopiesAndTheRerunCompletes) {
#ifndef __linux__
  GTEST_SKIP() << "watches the process through /proc";
#else
  struct Case {
    const char* name;
    // True at the moment to kill, from what the process holds open and is doing.
    std::function<bool(const std::vector<OpenFile>&, long syscall, size_t size)> now;
  };
  const size_t kSize = 24 << 20;
  const fs::path dated = fs::weakly_canonical(backup_) / kDated;
  const Case cases[] = {
      {"early in a copy",
       [&](const std::vector<OpenFile>& open, long, size_t size) {
         for (const OpenFile& f : open)
           if (writing_in(f, dated) && f.pos > 0 && static_cast<size_t>(f.pos) < size / 3)
             return true;
         return false;
       }},
      {"during the flush",
       [&](const std::vector<OpenFile>& open, long syscall, size_t size) {
         if (syscall != SYS_fsync) return false;
         for (const OpenFile& f : open)
           if (writing_in(f, dated) && static_cast<size_t>(f.pos) == size) return true;
         return false;
       }},
      {"during the read-back",
       [&](const std::vector<OpenFile>& open, long, size_t) {
         // The copy is read back before it gets its name.
         for (const OpenFile& f : open)
           if ((f.flags & O_ACCMODE) == O_RDONLY && is_partial(f.target) &&
               f.target.parent_path() == dated && f.pos > 0)
             return true;
         return false;
       }},
  };
  add_photos(4, kSize);
  const std::vector<std::string> run_args = {"--no-send", "--backup", backup_.native(),
                                             "--verify", "sha256"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string card_before = tree_fingerprint(card_);
    bool killed = false;
    std::string missed;
    // A flush can be over between two looks; a run that ends unkilled is tried again.
    for (int attempt = 0; attempt < 3 && !killed; ++attempt) {
      fs::remove_all(backup_);
      BackgroundRun run(sb_, args(run_args), "killed");
      ASSERT_TRUE(run.started());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!killed && run.running() && std::chrono::steady_clock::now() < deadline) {
        if (c.now(open_files(run.pid()), current_syscall(run.pid()), kSize)) {
          run.kill_hard();
          killed = true;
        }
      }
      if (killed) {
        EXPECT_EQ(run.wait(), -SIGKILL);
      }
      missed = run.err();
    }
    ASSERT_TRUE(killed) << "the import ended before the moment came: " << missed;

    expect_whole_copies(backup_ / kDated, false);
    EXPECT_EQ(tree_fingerprint(card_), card_before);
    expect_rerun_completes(run_args);
    EXPECT_EQ(tree_fingerprint(card_), card_before);
  }
#endif
}

TEST_F(BackupSafety, KilledDuringASendToAnotherFileSystemLeavesOnlyWholeCopies) {
#ifndef __linux__
  GTEST_SKIP() << "watches the process through /proc";
#else
  const testkit::OtherFileSystemFolder shm(sb_.root());
  if (shm.path().empty()) GTEST_SKIP() << "no /dev/shm on a file system of its own";
  const fs::path watched = shm.path() / "Auto Import";
  fs::create_directories(watched);
  write_settings(watched);
  add_photos(4, 16 << 20);

  BackgroundRun run(sb_, args({"--backup", backup_.native()}), "killed");
  ASSERT_TRUE(run.started());
  bool killed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!killed && run.running() && std::chrono::steady_clock::now() < deadline) {
    for (const OpenFile& f : open_files(run.pid())) {
      if (writing_in(f, watched) && f.pos > 0) {
        run.kill_hard();
        killed = true;
        break;
      }
    }
  }
  ASSERT_TRUE(killed) << "the import ended before it copied into the watched folder: "
                      << run.err();
  EXPECT_EQ(run.wait(), -SIGKILL);
  expect_whole_copies(watched, false);
  EXPECT_FALSE(hidden_names(watched).empty()) << "the copy under way left no temporary";
  expect_whole_copies(backup_ / kDated, false);

  expect_rerun_completes({"--backup", backup_.native()});
  expect_whole_copies(watched, true);
  // The dead run's temporary is young, but nothing writes it any more.
  EXPECT_TRUE(hidden_names(watched).empty()) << "a temporary of the killed run stayed";
#endif
}

TEST_F(BackupSafety, FoldersThatWouldLoseTheBackupAreRefusedBeforeAnythingIsWritten) {
  add_photos(2, 1000);
  const fs::path support = sb_.support_dir();
  auto path_inside_support = [&](const fs::path& p) {
    return p.native().rfind(support.native() + "/", 0) == 0;
  };
  struct Case {
    const char* name;
    fs::path backup;
    fs::path watched;
    std::string error;
  };
  const Case cases[] = {
      {"inside the support folder", support / "Backups", watched_,
       "The backup folder can't be inside the helper's support folder, where work folders are "
       "cleared away."},
      {"inside the staging folder", support / "staging" / "b", watched_,
       "The backup folder can't be inside the helper's support folder, where work folders are "
       "cleared away."},
      {"the watched folder", watched_, watched_,
       "The backup folder can't be Lightroom's watched folder: Auto Import moves files out of "
       "it."},
      {"inside the watched folder", watched_ / "Backup", watched_,
       "The backup folder can't be inside Lightroom's watched folder: Auto Import moves files "
       "out of it."},
      {"containing the watched folder", sb_.root() / "Pictures",
       sb_.root() / "Pictures" / "Auto Import",
       "The backup folder can't contain Lightroom's watched folder: Auto Import moves files out "
       "of it."},
      {"a watched folder inside the support folder", backup_, support / "Auto Import",
       "The watched folder " + (support / "Auto Import").native() +
           " can't be inside the helper's support folder, where work folders are cleared away."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(c.watched);
    // A watched folder that is not there is made before the backup folder is looked at;
    // one the helper refuses must not be made at all.
    const bool watched_existed = !path_inside_support(c.watched);
    if (watched_existed) fs::create_directories(c.watched);
    fs::create_directories(support / "staging");
    const std::string support_before = tree_fingerprint(support);
    const std::string card_before = tree_fingerprint(card_);
    const auto r = sb_.run(args({"--backup", c.backup.native()}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.doc()["error"], c.error);
    EXPECT_FALSE(fs::exists(c.backup / kDated));
    if (!watched_existed) {
      EXPECT_FALSE(fs::exists(c.watched));
    } else {
      EXPECT_TRUE(visible_files(c.watched).empty());
    }
    EXPECT_EQ(tree_fingerprint(support), support_before);
    EXPECT_EQ(tree_fingerprint(card_), card_before);
  }
  // send-files refuses such a watched folder too.
  write_settings(support / "Auto Import");
  const auto r = sb_.run({"--json", "send-files", (card_ / "DCIM").native()});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.doc()["error"], "The watched folder " + (support / "Auto Import").native() +
                                  " can't be inside the helper's support folder, where work "
                                  "folders are cleared away.");
  EXPECT_FALSE(fs::exists(support / "Auto Import"));
}

TEST_F(BackupSafety, ABackupFolderOnTheCardsVolumeThroughASecondMountIsRefused) {
#ifndef __linux__
  GTEST_SKIP() << "makes the second mount in a Linux mount namespace";
#else
  // The card becomes a volume of its own, mounted a second time elsewhere, in a mount
  // namespace that ends with the run.
  const fs::path second = sb_.root() / "SecondMount";
  fs::create_directories(second);
  const std::string script =
      "/bin/mount -t tmpfs tmpfs \"$1\" || exit 99\n"
      "/bin/mkdir -p \"$1/DCIM/100CANON\" && /bin/echo raw > \"$1/DCIM/100CANON/IMG_0001.CR3\"\n"
      "/bin/mount --bind \"$1\" \"$2\" || exit 99\n"
      "\"$3\" --json import-card --no-send --backup \"$2/Backup\"\n"
      "status=$?\n"
      "/bin/ls -A \"$1\" \"$1/DCIM/100CANON\" > \"$4\"\n"
      "exit $status\n";
  const fs::path listing = sb_.root() / "card-after.txt";
  const auto r = sb_.run_program(
      "/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                           card_.native(), second.native(), testkit::sorvane_binary().native(),
                           listing.native()});
  if (r.exit_code == 99 || !fs::exists(listing))
    GTEST_SKIP() << "no private mounts here: " << r.out << r.err;
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.doc()["error"],
            "The backup folder can't be on the card's own volume, even when reached by another "
            "path.");
  EXPECT_EQ(read_all(listing), card_.native() + ":\nDCIM\n\n" +
                                   (card_ / "DCIM/100CANON").native() + ":\nIMG_0001.CR3\n");
#endif
}

TEST_F(BackupSafety, ALinkSwappedInForABackupFolderNeverLeadsTheBackupOntoTheCard) {
  add_photos(30, 64 << 10);
  const fs::path dated = backup_ / kDated;
  struct Case {
    const char* name;
    fs::path swapped;  // exchanged with a link to `onto`, back and forth, while imports run
    fs::path onto;
  };
  const Case cases[] = {
      {"the dated folder", dated, card_ / "DCIM" / "100CANON"},
      {"the backup folder", backup_, card_ / "DCIM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backup_);
    fs::remove(sb_.support_dir() / "ledgers" / "card-imports.json");
    fs::create_directories(dated);
    // The first case's runs made every file the runs make beside the backup folder.
    auto names_beside = [&] {
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(c.swapped.parent_path()))
        names.insert(e.path().filename());
      return names;
    };
    const std::set<std::string> beside_before = names_beside();
    const fs::path swap = c.swapped.parent_path() / "swap";
    fs::create_directory_symlink(c.onto, swap);
    const std::string card_before = tree_fingerprint(card_);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
      while (!stop) {
        if (swap_names(c.swapped, swap) == 0) ++swaps;
      }
    });
    int runs = 0, done = 0;
    // On a loaded machine a few runs may all meet the link: the swaps go on until one got
    // through, for a while.
    const auto start = std::chrono::steady_clock::now();
    auto running_for = [&] { return std::chrono::steady_clock::now() - start; };
    while (runs < 2 || running_for() < std::chrono::seconds(3) ||
           (done == 0 && running_for() < std::chrono::seconds(60))) {
      const auto r = sb_.run(args({"--no-send", "--backup", backup_.native()}));
      done += r.exit_code != 1;  // 2: finished, with files the swaps made fail
      // A run that meets the link where the backup folder should be is refused whole.
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 2 || r.exit_code == 1) << r.out << r.err;
      if (r.exit_code == 1) {
        EXPECT_NE(r.doc()["error"].get<std::string>().find("The backup folder can't"),
                  std::string::npos)
            << r.out;
      }
      ++runs;
    }
    stop = true;
    swapper.join();
    ASSERT_GT(swaps.load(), 0);
    if (fs::is_symlink(c.swapped)) {
      ASSERT_EQ(swap_names(c.swapped, swap), 0);
    }
    fs::remove(swap);

    EXPECT_EQ(tree_fingerprint(card_), card_before) << "the card was changed";
    EXPECT_EQ(names_beside(), beside_before) << "something was made beside the folder";

    const auto ledger_path = sb_.support_dir() / "ledgers" / "card-imports.json";
    ASSERT_TRUE(fs::exists(ledger_path)) << "no run got through";
    const json ledger = json::parse(read_all(ledger_path));
    for (const auto& [key, row] : ledger.items()) {
      SCOPED_TRACE(key);
      const std::string name = key.substr(0, key.find('|'));
      const fs::path copy = row["backup_path"].get<std::string>();
      struct stat st{};
      ASSERT_EQ(::lstat(copy.c_str(), &st), 0) << copy;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << copy;
      EXPECT_EQ(copy.parent_path(), dated);
      EXPECT_TRUE(read_all(copy) == photos_.at(name)) << copy;
      EXPECT_EQ(row["backup_sha256"], sorvane::sha256_file(copy).sha256);
    }
    // A run that lost the race for a file backs it up again under the next name: whole too.
    expect_whole_copies(dated, true);
  }
}

TEST_F(BackupSafety, SameNamedPhotosOfOneDayKeepOneBackupEachAfterAKillAndReruns) {
  // The counter wrapped ten times in a day: eleven IMG_0001.CR3 of one size.
  for (int folder = 0; folder < 11; ++folder)
    add_photo_at(std::to_string(100 + folder) + "CANON/IMG_0001.CR3", photo_bytes(folder, 6 << 20),
              kShotAt);
  const std::string card_before = tree_fingerprint(card_);
  const std::vector<std::string> backup_only = {"--no-send", "--filter", "all"};

  {
    std::vector<std::string> progress = backup_args(backup_only);
    progress.push_back("--progress");
    testkit::BackgroundRun run(sb_, progress, "killed");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for_line("(7 of 11)")) << run.err();
    run.kill_hard();
    ASSERT_EQ(run.wait(), -SIGKILL) << "the backup ended before it was killed";
  }
  const size_t before_rerun = copies_under(backup_).size();
  EXPECT_GT(before_rerun, 0u);
  EXPECT_LT(before_rerun, 11u);

  const auto rerun = sb_.run(backup_args(backup_only));
  ASSERT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
  EXPECT_EQ(rerun.doc()["backup_already_there"], before_rerun) << rerun.out;
  EXPECT_EQ(rerun.doc()["safe_to_format"], true) << rerun.out;
  expect_each_photo_once(backup_);

  std::vector<std::string> all_files = backup_only;
  all_files.push_back("--all-files");
  const auto again = sb_.run(backup_args(all_files));
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(again.doc()["backed_up"], 0) << again.out;
  EXPECT_EQ(again.doc()["backup_already_there"], 11) << again.out;
  expect_each_photo_once(backup_);
  EXPECT_EQ(tree_fingerprint(card_), card_before);
}

TEST_F(BackupSafety, ACardUsedForAYearImportsUnderTheDescriptorLimitOfAMac) {
  // One photo a day for 400 days, each in a dated folder of its own.
  for (int day = 0; day < 400; ++day)
    add_photo_at("100CANON/IMG_" + std::to_string(1000 + day) + ".CR3", photo_bytes(day, 1024),
              kShotAt + day * kDay);
  const std::string card_before = tree_fingerprint(card_);
  struct Case {
    const char* name;
    int limit;
    bool whole;  // else: a clear error, and nothing written
  };
  const Case cases[] = {
      {"the Mac's default", 256, true},
      {"a quarter of it", 64, true},
      {"too few to copy", 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backup_);
    fs::remove_all(watched_);
    fs::create_directories(watched_);
    fs::remove(sb_.support_dir() / "ledgers" / "card-imports.json");
    std::vector<std::string> under_limit = {"-c", "ulimit -n \"$1\" && shift && exec \"$@\"",
                                            "sh", std::to_string(c.limit),
                                            testkit::sorvane_binary().native()};
    for (const std::string& a : backup_args({})) under_limit.push_back(a);
    const auto r = sb_.run_program("/bin/sh", under_limit);
    EXPECT_EQ(tree_fingerprint(card_), card_before);
    if (c.whole) {
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(r.doc()["backed_up"], 400);
      EXPECT_EQ(r.doc()["sent"], 400);
      EXPECT_EQ(r.doc()["safe_to_format"], true);
      expect_each_photo_once(backup_);
      expect_each_photo_once(watched_);
      continue;
    }
    // Refused before anything is written.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.doc()["error"],
              "This import needs at least 28 files open at once, and only 12 are allowed (ulimit "
              "-n). Raise the limit and try again.");
    EXPECT_FALSE(fs::exists(backup_));
    EXPECT_TRUE(fs::is_empty(watched_));
    EXPECT_FALSE(fs::exists(sb_.support_dir() / "ledgers" / "card-imports.json"));
    // With the limit back, the rerun completes the card, each photo once in each place.
    const auto rerun = sb_.run(backup_args({}));
    ASSERT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
    EXPECT_EQ(rerun.doc()["safe_to_format"], true);
    expect_each_photo_once(backup_);
    expect_each_photo_once(watched_);
  }
}

}  // namespace
