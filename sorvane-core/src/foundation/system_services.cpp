#include "foundation/system_services.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <limits>

#include "foundation/error.hpp"
#include "foundation/platform.hpp"
#include "foundation/text.hpp"

extern char** environ;

namespace sorvane {

namespace {

void close_fd(int& fd) {
  if (fd < 0) return;
  // A pipe end has nothing buffered to lose; on Linux the descriptor is gone even when
  // close reports EINTR, so it must not be closed again.
  ::close(fd);
  fd = -1;
}

// Owns what a started child needs cleaning up, so that an exception while reading
// (out of memory) still closes our pipe ends and reaps the child.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;

  ~Child() {
    close_fd(out);
    close_fd(err);
    if (pid > 0) wait_for();
  }

  int32_t wait_for() {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r == -1 && errno == EINTR);
    pid = -1;
    if (r == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    close_fd(fds[0]);
    close_fd(fds[1]);
  }
  int open() { return platform::open_pipe_cloexec(fds); }
};

class SpawnSetup {
 public:
  SpawnSetup() {
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or an errno value.
  int prepare(int out_write, int err_write) {
    if (!actions_ok_ || !attr_ok_) return ENOMEM;
    int rc = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions_, out_write, 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions_, err_write, 2);
    if (rc != 0) return rc;
    // The helper ignores SIGPIPE for itself; an ignored signal survives exec, and a
    // child that cannot die of a closed pipe may spin writing into it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    rc = posix_spawnattr_setsigdefault(&attr_, &defaults);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
    return rc;
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool actions_ok_ = false;
  bool attr_ok_ = false;
};

std::vector<char*> c_strings(const std::vector<std::string>& items, const std::string* first) {
  std::vector<char*> out;
  out.reserve(items.size() + 2);
  if (first) out.push_back(const_cast<char*>(first->c_str()));
  for (const auto& s : items) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Reads both pipes until each reaches end of file; reading only one at a time would
// let a child that fills the other pipe block forever.
void drain(Child& child, std::string& out, std::string& err) {
  std::array<char, 65536> buf;
  while (child.out >= 0 || child.err >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (child.out >= 0) fds[n++] = {child.out, POLLIN, 0};
    if (child.err >= 0) fds[n++] = {child.err, POLLIN, 0};
    int ready = ::poll(fds, n, -1);
    if (ready == -1) {
      if (errno == EINTR) continue;
      // Without poll we cannot read safely; closing our ends lets the child finish
      // (a write into a closed pipe ends it) instead of leaving it blocked.
      close_fd(child.out);
      close_fd(child.err);
      return;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = fds[i].fd == child.out ? child.out : child.err;
      std::string& sink = fds[i].fd == child.out ? out : err;
      ssize_t got = ::read(fd, buf.data(), buf.size());
      if (got > 0) {
        sink.append(buf.data(), static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
      }
    }
  }
}

}  // namespace

RawCommandOutput run_capturing(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>* environment) {
  Pipe out_pipe, err_pipe;
  if (int rc = out_pipe.open(); rc != 0) throw Error::from_errno(rc);
  if (int rc = err_pipe.open(); rc != 0) throw Error::from_errno(rc);

  SpawnSetup setup;
  if (int rc = setup.prepare(out_pipe.fds[1], err_pipe.fds[1]); rc != 0) {
    throw Error::from_errno(rc);
  }

  std::vector<char*> argv = c_strings(args, &program);
  std::vector<char*> envp;
  if (environment) envp = c_strings(*environment, nullptr);

  Child child;
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(),
                        environment ? envp.data() : environ);
  if (rc != 0) throw Error::from_errno(rc);
  child.pid = pid;

  // Close our copies of the write ends, or we never see end of file.
  close_fd(out_pipe.fds[1]);
  close_fd(err_pipe.fds[1]);
  child.out = out_pipe.fds[0];
  child.err = err_pipe.fds[0];
  out_pipe.fds[0] = err_pipe.fds[0] = -1;

  RawCommandOutput result;
  drain(child, result.stdout_bytes, result.stderr_bytes);
  result.code = child.wait_for();
  return result;
}

CommandOutput HostSystem::run(const std::string& program, const std::vector<std::string>& args) {
  RawCommandOutput raw = run_capturing(program, args);
  CommandOutput out;
  out.stdout_text = lossy_utf8(raw.stdout_bytes);
  out.stderr_text = lossy_utf8(raw.stderr_bytes);
  out.code = raw.code;
  return out;
}

std::optional<fs::path> nearest_existing(const fs::path& path) {
  fs::path probe = path;
  struct stat st;
  while (::stat(probe.c_str(), &st) != 0) {
    if (!probe.has_relative_path()) return std::nullopt;
    probe = probe.parent_path();
  }
  return probe;
}

uint64_t HostSystem::free_space(const fs::path& path) {
  const std::optional<fs::path> probe = nearest_existing(path);
  if (!probe) throw Error("no existing parent");
  // The folder's own bytes: a U+FFFD form would measure a path that does not exist.
  CommandOutput out = run("df", {"-Pk", path_operand(probe->native())});
  return parse_df_output(out.stdout_text);
}

std::vector<std::string> df_data_words(std::string_view df_stdout) {
  const std::string text = lossy_utf8(df_stdout);
  std::string_view rest(text);
  const size_t first_end = rest.find('\n');
  if (first_end == std::string_view::npos) return {};
  rest.remove_prefix(first_end + 1);
  std::string_view line = rest.substr(0, rest.find('\n'));
  if (line.size() < rest.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string> words;
  for (std::string_view w : split_unicode_space(line)) words.emplace_back(w);
  return words;
}

std::optional<uint64_t> df_column_bytes(std::string_view word) {
  const std::optional<uint64_t> blocks = parse_unsigned(word);
  if (!blocks || *blocks > std::numeric_limits<uint64_t>::max() / 1024) return std::nullopt;
  return *blocks * 1024;
}

uint64_t parse_df_output(std::string_view df_stdout) {
  const std::vector<std::string> words = df_data_words(df_stdout);
  const std::optional<uint64_t> bytes =
      words.size() >= 4 ? df_column_bytes(words[3]) : std::nullopt;
  if (!bytes) throw Error("could not read free space from df");
  return *bytes;
}

CommandOutput run_program(SystemServices& system, std::string_view program,
                          const std::vector<std::string_view>& args) {
  std::vector<std::string> owned;
  owned.reserve(args.size());
  for (std::string_view a : args) owned.emplace_back(a);
  return system.run(std::string(program), owned);
}

}  // namespace sorvane
