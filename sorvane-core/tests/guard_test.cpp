/*
 * Runs the write guard against real files, folders and links in a sandbox, and checks which writes
 * it lets through and how it reports the rest. Each test builds its own sandbox, and those that
 * need a guard create it from that sandbox's context, which also makes the staging folder several
 * cases rely on. What exists before the guard is created matters, because a camera card that turns
 * up later is not protected until it is registered. Refusals arrive as GuardError, a kind of
 * Error, so handlers name GuardError first; failures of the file system itself are plain Error.
 */
#include "foundation/guard.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "foundation/run_context.hpp"
#include "foundation/text.hpp"
#include "sandbox.hpp"
#include "sandbox_context.hpp"

namespace sorvane {
namespace {

using testkit::read_all;
using testkit::sandbox_context;

// Builds the whole expected message around the path as the caller gave it, not as it resolves: a
// write through support/out-link is reported under that name, not under the link's target. An
// empty path leaves the message ending in a colon and a space.
std::string refusal(const std::string& sentence, const fs::path& p) {
  return sentence + ": " + p.string();
}

// These sentences are compared word for word with the guard's messages, so a change of wording
// there has to be made here too.
const std::string kOutside = "refusing to write outside the folders this tool may use";
const std::string kProtected =
    "refusing to touch a protected item (Photos library, Lightroom catalog or camera card)";
const std::string kBadPath = "path must be absolute and plain (no '..')";

TEST(GuardTest, CheckWriteAllowsOnlyOwnFoldersAndRefusesProtectedItems) {
  testkit::Sandbox sb;
  const fs::path support = sb.support_dir();
  const fs::path outside = sb.root() / "outside";
  fs::create_directories(outside);
  fs::create_directories(support);
  // The card has to exist before the guard is created below; one added later would be refused as
  // outside the allowed folders, not as protected.
  const fs::path card = sb.make_card("CARD");
  // A folder in the volumes root that is only a link is never a card.
  fs::create_directories(sb.root() / "elsewhere/DCIM");
  fs::create_directory_symlink(sb.root() / "elsewhere", sb.volumes_root() / "LINKED");
  // These links lie inside the support folder, so by its text each path looks allowed. Only
  // resolving the link shows where the write would land, and only the resolved names end in
  // .lrdata or .lrcat.
  fs::create_directory_symlink(outside, support / "out-link");
  fs::create_directory_symlink(card, support / "card-link");
  fs::create_directories(sb.root() / "Main.lrdata");
  fs::create_directory_symlink(sb.root() / "Main.lrdata", support / "previews");
  std::ofstream(sb.root() / "Main.lrcat") << "catalog";
  fs::create_symlink(sb.root() / "Main.lrcat", support / "catalog");
  fs::create_directories(sb.root() / "watched");

  Guard guard = Guard::create(sandbox_context(sb));
  // Allowed folders match by whole path components: "watchedx/a" starts with the same characters
  // as "watched" but is still refused.
  guard.allow_folder(sb.root() / "watched");
  const fs::path staging = guard.staging_dir();

  struct Case {
    const char* name;
    fs::path path;
    std::optional<std::string> refused;  // the whole message, or allowed when absent
  };
  // Where both reasons apply, protection wins: the mounted card is outside the allowed folders
  // too, yet is reported as protected. A ".." passes after staging, which exists and can be
  // resolved, but not after "nope", which doesn't.
  const Case cases[] = {
      {"file in support folder", support / "settings.json", std::nullopt},
      {"three missing levels in staging", staging / "a/b/c.jpg", std::nullopt},
      {"dot-dot inside the existing part", staging / "../settings.json", std::nullopt},
      {"the log file itself", sb.log_file(), std::nullopt},
      {"a folder the command added", sb.root() / "watched/IMG.CR3", std::nullopt},
      {"empty path", "", refusal(kBadPath, "")},
      {"relative path", "settings.json", refusal(kBadPath, "settings.json")},
      {"dot-dot in the missing part", support / "nope/../x",
       refusal(kBadPath, support / "nope/../x")},
      {"beside the log file", sb.log_file().parent_path() / "other.log",
       refusal(kOutside, sb.log_file().parent_path() / "other.log")},
      {"outside folder", outside / "x", refusal(kOutside, outside / "x")},
      {"sibling with a longer name", sb.root() / "watchedx/a",
       refusal(kOutside, sb.root() / "watchedx/a")},
      {"link out of the support folder", support / "out-link/x",
       refusal(kOutside, support / "out-link/x")},
      {"link into a card", support / "card-link/DCIM/new.jpg",
       refusal(kProtected, support / "card-link/DCIM/new.jpg")},
      {"link to a catalog", support / "catalog", refusal(kProtected, support / "catalog")},
      {"link into a preview folder", support / "previews/x",
       refusal(kProtected, support / "previews/x")},
      {"on a mounted card", card / "DCIM/100/IMG.JPG",
       refusal(kProtected, card / "DCIM/100/IMG.JPG")},
      {"card that is only a link", sb.volumes_root() / "LINKED/x",
       refusal(kOutside, sb.volumes_root() / "LINKED/x")},
      {"Photos library in staging", staging / "Photos Library.photoslibrary/x",
       refusal(kProtected, staging / "Photos Library.photoslibrary/x")},
      {"catalog write-ahead log in capitals", staging / "Cat.LRCAT-WAL",
       refusal(kProtected, staging / "Cat.LRCAT-WAL")},
      {"preview folder", support / "Cat Previews.lrdata/a",
       refusal(kProtected, support / "Cat Previews.lrdata/a")},
      {"Aperture library", support / "Old.aplibrary",
       refusal(kProtected, support / "Old.aplibrary")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      guard.check_write(c.path);
      EXPECT_FALSE(c.refused) << "allowed";
    } catch (const GuardError& e) {
      // Stops the test here when a path that should be allowed is refused, since the next line
      // reads the expected message and there would be none.
      ASSERT_TRUE(c.refused) << e.what();
      EXPECT_EQ(e.one_line(), *c.refused);
      EXPECT_EQ(e.path(), c.path);
    }
  }
}

TEST(GuardTest, ProtectRootAndAllowFolderRespectCards) {
  testkit::Sandbox sb;
  Guard guard = Guard::create(sandbox_context(sb));
  const fs::path late_card = sb.make_card("LATE");  // mounted after the guard was built
  guard.allow_folder(sb.volumes_root());
  // Passes because the guard knows only the cards found when it was created and doesn't look for
  // new ones at each write.
  EXPECT_NO_THROW(guard.check_write(late_card / "x"));
  // Protection outranks an allowed parent: the volumes root stays allowed, yet the card beneath it
  // is now refused.
  guard.protect_root(resolve_path(late_card));
  EXPECT_THROW(guard.check_write(late_card / "x"), GuardError);
  try {
    guard.allow_folder(late_card / "DCIM");
    ADD_FAILURE() << "a folder on a card was allowed";
  } catch (const GuardError& e) {
    EXPECT_EQ(e.kind(), GuardError::Kind::Protected);
  }
}

TEST(GuardTest, ResolvePathKeepsMissingNamesAfterTheCanonicalAncestor) {
  testkit::Sandbox sb;
  fs::create_directories(sb.root() / "real/x");
  fs::create_directory_symlink(sb.root() / "real", sb.root() / "link");
  EXPECT_EQ(resolve_path(sb.root() / "link/./a//b/c"), sb.root() / "real/a/b/c");
  // "x" exists, so "x/.." folds back to "real" before the missing "y/new.txt" is appended. In the
  // next line "gone" is missing, so its ".." can't be resolved and the path is refused.
  EXPECT_EQ(resolve_path(sb.root() / "link/x/../y/new.txt"), sb.root() / "real/y/new.txt");
  EXPECT_THROW(resolve_path(sb.root() / "link/gone/../y/new.txt"), GuardError);
}

TEST(GuardTest, CameraCardsAreFoldersHoldingAFolderNamedDcimInAnyCase) {
  testkit::Sandbox sb;
  const fs::path v = sb.volumes_root();
  // B_CARD is made before A_CARD so that the expected list shows sorting by path, not order of
  // creation.
  fs::create_directories(v / "B_CARD/dcim");
  fs::create_directories(v / "A_CARD/DCIM");
  fs::create_directories(v / "FILE_ONLY");
  std::ofstream(v / "FILE_ONLY/DCIM") << "not a folder";
  fs::create_directories(v / "BACKUP/Photos");
  fs::create_directories(sb.root() / "target/DCIM");
  fs::create_directory_symlink(sb.root() / "target", v / "Macintosh HD");
  EXPECT_EQ(list_camera_cards(v), (std::vector<fs::path>{v / "A_CARD", v / "B_CARD"}));
  EXPECT_TRUE(list_camera_cards(sb.root() / "no-such-root").empty());
}

TEST(GuardTest, CreateNamesTheSystemsReasonWhenStagingCannotBeMade) {
  struct Case {
    const char* name;
    bool file_in_the_way;  // else a support folder without write permission
    const char* reason;
  };
  for (const Case& c : {Case{"a file where the support folder should be", true, "Not a directory"},
                        Case{"a read-only support folder", false, "Permission denied"}}) {
    SCOPED_TRACE(c.name);
    if (!c.file_in_the_way && ::geteuid() == 0) continue;  // root writes anywhere
    testkit::Sandbox sb;
    RunContext ctx = sandbox_context(sb);
    // Makes only the parent, leaving the support folder's own name free for the file in the first
    // case.
    fs::create_directories(ctx.support_dir.parent_path());
    if (c.file_in_the_way) {
      std::ofstream(ctx.support_dir) << "a file where the support folder should be";
    } else {
      fs::create_directories(ctx.support_dir);
      // Read and search permission remain, so looking inside still works and only making the
      // staging folder fails.
      fs::permissions(ctx.support_dir, fs::perms::owner_read | fs::perms::owner_exec);
    }
    try {
      Guard::create(ctx);
      ADD_FAILURE() << "created";
    } catch (const GuardError& e) {
      ADD_FAILURE() << "a refusal instead of the cause: " << e.what();
    } catch (const Error& e) {
      EXPECT_EQ(e.one_line(),
                "can't create folder " + (ctx.support_dir / "staging").string() + ": " + c.reason);
    }
    // Gives write permission back before the sandbox goes out of scope, so the folder's contents
    // can be removed.
    if (!c.file_in_the_way) fs::permissions(ctx.support_dir, fs::perms::owner_all);
  }
}

TEST(GuardTest, WriteAtomicReplacesWholeAndLeavesNoTemporary) {
  testkit::Sandbox sb;
  Guard guard = Guard::create(sandbox_context(sb));
  // Nothing here makes "ledgers", so the first write also shows that missing parent folders are
  // created.
  const fs::path target = sb.support_dir() / "ledgers/card-imports.json";
  guard.write_atomic(target, "first");
  guard.write_atomic(target, "second");
  EXPECT_EQ(read_all(target), "second");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(target.parent_path())) {
    names.push_back(e.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{"card-imports.json"});
}

TEST(GuardTest, WriteAtomicNeverWritesThroughALinkAtTheTemporaryName) {
  testkit::Sandbox sb;
  Guard guard = Guard::create(sandbox_context(sb));
  const fs::path target = sb.support_dir() / "settings.json";
  const fs::path victim = sb.root() / "victim.txt";
  std::ofstream(victim) << "keep me";
  // Must match the guard's own temporary name, the target's stem plus ".tmp-" and the process id:
  // settings.json in process 4242 gives settings.tmp-4242. With another name the link would not be
  // in the way and the write would succeed.
  const fs::path temporary = sb.support_dir() / ("settings.tmp-" + std::to_string(::getpid()));
  fs::create_symlink(victim, temporary);

  EXPECT_THROW(guard.write_atomic(target, "new"), Error);
  EXPECT_EQ(read_all(victim), "keep me");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(temporary));  // not ours to remove
}

TEST(GuardTest, WriteAtomicRemovesItsTemporaryWhenTheRenameFails) {
  testkit::Sandbox sb;
  Guard guard = Guard::create(sandbox_context(sb));
  const fs::path target = sb.support_dir() / "settings.json";
  // A file can't be renamed over a folder, so the write fails at its last step, after the
  // temporary has been written.
  fs::create_directories(target / "occupied");  // a folder in the file's place
  EXPECT_THROW(guard.write_atomic(target, "new"), Error);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(sb.support_dir())) {
    names.push_back(e.path().filename());
  }
  // Directory order is unspecified, so the names are sorted before comparing; "staging" is there
  // from creating the guard.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"settings.json", "staging"}));
}

TEST(GuardTest, RefusalKeepsItsTypeThroughAddedContext) {
  testkit::Sandbox sb;
  Guard guard = Guard::create(sandbox_context(sb));
  const fs::path target = sb.root() / "elsewhere.txt";
  try {
    try {
      guard.write_atomic(target, "x");
    } catch (Error& e) {
      e.context("can't save");
      // A bare throw passes on the same object, still a GuardError; throwing the caught reference
      // by name would copy only its Error part and miss the outer handler.
      throw;
    }
  } catch (const GuardError& e) {
    EXPECT_EQ(e.kind(), GuardError::Kind::OutsideAllowed);
    EXPECT_EQ(e.one_line(), "can't save: " + refusal(kOutside, target));
    // The added context shows in the one-line message but not in the debug form, which holds just
    // the kind and the path.
    EXPECT_EQ(e.debug_form(), "OutsideAllowed(\"" + target.string() + "\")");
    return;
  }
  ADD_FAILURE() << "the refusal lost its type";
}

}  // namespace
}  // namespace sorvane
