// The run lock that keeps two imports (or two sends) apart, and the hold that makes a
// Ctrl-C wait until what was delivered is recorded.

#include "foundation/run_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "foundation/error.hpp"
#include "foundation/guard.hpp"
#include "foundation/stop_signals.hpp"
#include "sandbox.hpp"
#include "sandbox_context.hpp"

namespace sorvane {
namespace {

const std::string kBusy = "Another one is running.";

std::string refusal(const Guard& guard, const fs::path& lock_file) {
  try {
    RunLock lock = RunLock::take(guard, lock_file, kBusy);
    return "taken";
  } catch (const Error& e) {
    return e.one_line();
  }
}

TEST(RunLock, OneHolderAtATime) {
  testkit::Sandbox box;
  const Guard guard = Guard::create(testkit::sandbox_context(box));
  const fs::path lock_file = box.support_dir() / "test.lock";
  {
    RunLock held = RunLock::take(guard, lock_file, kBusy);
    EXPECT_EQ(refusal(guard, lock_file), kBusy) << "a second open of the file is refused too";
  }
  EXPECT_EQ(refusal(guard, lock_file), "taken") << "let go when the holder ends";

  // Held by another process that then dies without letting go itself.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(lock_file.c_str(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  for (int i = 0; i < 500 && refusal(guard, lock_file) != kBusy; ++i) ::usleep(10000);
  EXPECT_EQ(refusal(guard, lock_file), kBusy);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(refusal(guard, lock_file), "taken");
}

TEST(RunLock, LinkAtTheLockPathIsNotFollowed) {
  struct Case {
    const char* name;
    const char* target;  // under the sandbox root
  } cases[] = {
      {"to a photo", "Pictures/IMG_0001.JPG"},
      {"to a file the helper may write", "home/Library/Application Support/Sorvane/other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox box;
    const Guard guard = Guard::create(testkit::sandbox_context(box));
    const fs::path target = box.write_file(c.target, "bytes");
    const fs::path lock_file = box.support_dir() / "test.lock";
    fs::create_symlink(target, lock_file);
    EXPECT_TRUE(refusal(guard, lock_file).starts_with("Can't lock " + lock_file.string() + ": "))
        << refusal(guard, lock_file);
    EXPECT_EQ(box.read_file(target), "bytes");
  }
}

// In a child, as the stop ends the process: the stop is seen while held, acted on only
// when the hold ends.
TEST(StopSignalHold, AStopWaitsForTheEndOfTheHold) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      {
        StopSignalHold hold;
        const char before = hold.stop_requested() ? 'y' : 'n';
        ::kill(::getpid(), sig);
        const char after = hold.stop_requested() ? 'y' : 'n';
        const char seen[2] = {before, after};
        if (::write(pipe_fds[1], seen, 2) != 2) ::_exit(2);
      }
      ::_exit(0);  // not reached: the held stop ends the process here
    }
    ::close(pipe_fds[1]);
    char seen[2] = {0, 0};
    EXPECT_EQ(::read(pipe_fds[0], seen, 2), 2);
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(std::string(seen, 2), "ny");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
  }
}

}  // namespace
}  // namespace sorvane
