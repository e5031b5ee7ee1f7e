/*
 * Starts the program under test as a child process and collects its exit exactly once. The
 * constructor spawns it, running() polls, wait() blocks, and both record the result in shared
 * fields so that later calls don't ask the system again. The output files can be read at any time,
 * even while the child is still writing.
 */
#pragma once
// A helper run in the background with the sandbox's environment, its output going to
// files, so that a test can watch it and kill it for real.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox.hpp"

extern char** environ;

namespace testkit {

class BackgroundRun {
 public:
  BackgroundRun(Sandbox& sb, const std::vector<std::string>& args, const std::string& tag)
      : out_(sb.root() / (tag + ".out")), err_(sb.root() / (tag + ".err")) {
    std::vector<std::string> env_text;
    for (const auto& [name, value] : sb.env())
      if (value) env_text.push_back(name + "=" + *value);
    std::vector<char*> envp;
    // Pointers are taken only after the last string is added, because growing the vector could
    // move the strings and leave earlier pointers dangling.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = {sorvane_binary().string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn leaves the pid unspecified; -1 makes started() false and the destructor do
    // nothing.
    if (rc != 0) pid_ = -1;
  }
  // Kills and reaps a child that was not yet waited for, so a test that ends early leaves no
  // process or zombie behind.
  ~BackgroundRun() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // True while the process has not ended.
  bool running() {
    if (waited_) return false;
    int status;
    // WNOHANG returns 0 while the child lives. Getting its pid back also reaps it, so the status
    // must be kept here for a later wait().
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      waited_ = true;
      status_ = status;
      return false;
    }
    return true;
  }
  void kill_hard() { ::kill(pid_, SIGKILL); }
  // The exit status, or minus the signal that ended it.
  int wait() {
    if (!waited_) {
      // A signal arriving in the test process can interrupt waitpid, which is then simply
      // repeated.
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      waited_ = true;
    }
    // A child ended by kill_hard gives -9, while exit code 3 gives 3.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
  }
  std::string out() const { return read_all(out_); }
  std::string err() const { return read_all(err_); }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

}  // namespace testkit
