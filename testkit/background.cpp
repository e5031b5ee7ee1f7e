#include "background.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace testkit {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("background run: " + what + ": " + std::strerror(errno));
}

}  // namespace

BackgroundRun::BackgroundRun(Sandbox& sandbox, const std::vector<std::string>& args) {
  std::vector<std::string> environment;
  for (const auto& [name, value] : sandbox.env())
    if (value) environment.push_back(name + "=" + *value);
  const std::string program = sorvane_binary().string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) fail("pipe");
  // Only the copies made for the child's standard streams may reach it.
  for (int fd : {out[0], out[1], err[0], err[1]}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (rc != 0) {
    errno = rc;
    pid_ = -1;
    fail("spawn " + program);
  }
}

BackgroundRun::~BackgroundRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

bool BackgroundRun::read_some(int timeout_ms) {
  pollfd fds[2];
  nfds_t n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return false;
  const int ready = ::poll(fds, n, timeout_ms);
  if (ready < 0 && errno != EINTR) fail("poll");
  for (nfds_t i = 0; ready > 0 && i < n; ++i) {
    if (fds[i].revents == 0) continue;
    char buf[65536];
    const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    int& fd = fds[i].fd == out_fd_ ? out_fd_ : err_fd_;
    std::string& text = fds[i].fd == out_fd_ ? out_ : err_;
    if (got <= 0) {
      ::close(fd);
      fd = -1;
    } else {
      text.append(buf, static_cast<size_t>(got));
    }
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

bool BackgroundRun::wait_for_line(const std::string& text, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t searched = 0;  // complete lines before this offset held no match
  for (;;) {
    for (size_t end; (end = err_.find('\n', searched)) != std::string::npos; searched = end + 1)
      if (err_.substr(searched, end - searched).find(text) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!read_some(static_cast<int>(left.count()))) return false;
  }
}

void BackgroundRun::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

RunResult BackgroundRun::finish() {
  while (read_some(-1)) {
  }
  RunResult result;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  pid_ = -1;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    killed_by_ = WTERMSIG(status);
  }
  result.out = std::move(out_);
  result.err = std::move(err_);
  return result;
}

}  // namespace testkit
