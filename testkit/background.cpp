/*
 * Starts the helper with posix_spawn, its output going to files, and keeps track of it until it is
 * reaped. Files rather than pipes let the test read at any time without the child blocking on a
 * full pipe. pid_ is positive once the start worked, and waited_ is set when running() or wait()
 * has collected the status; from then on the pid is neither signalled nor waited for again, since
 * the system may give it to another process.
 */
#include "background.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace testkit {

namespace fs = std::filesystem;

BackgroundRun::BackgroundRun(Sandbox& sandbox, const std::vector<std::string>& args,
                             const std::string& tag) {
  fs::path folder = sandbox.root();
  std::string name = tag;
  if (tag.empty()) {
    std::string pattern = (fs::temp_directory_path() / "sorvane-background-XXXXXX").native();
    // mkdtemp fills the name into `pattern`. On failure pid_ stays -1 and both paths stay empty,
    // so out() and err() return nothing.
    if (!::mkdtemp(pattern.data())) return;
    own_folder_ = folder = pattern;
    name = "run";
  }
  out_ = folder / (name + ".out");
  err_ = folder / (name + ".err");

  std::vector<std::string> env_text;
  for (const auto& [key, value] : sandbox.env())
    if (value) env_text.push_back(key + "=" + *value);
  std::vector<char*> envp;
  // Pointers are taken only once the list of strings is complete: growing it could move the
  // strings and leave the pointers dangling.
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
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) pid_ = -1;
}

BackgroundRun::~BackgroundRun() {
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  std::error_code ec;
  if (!own_folder_.empty()) fs::remove_all(own_folder_, ec);
}

bool BackgroundRun::running() {
  if (pid_ <= 0 || waited_) return false;
  int status;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    waited_ = true;
    status_ = status;
    return false;
  }
  return true;
}

void BackgroundRun::signal(int sig) {
  if (pid_ > 0 && !waited_) ::kill(pid_, sig);
}

void BackgroundRun::kill_hard() { signal(SIGKILL); }

int BackgroundRun::wait() {
  if (pid_ <= 0) return -1;
  if (!waited_) {
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
  }
  // Exit status 3 gives 3 and SIGKILL gives -9, so the sign tells the two endings apart.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
}

std::string BackgroundRun::out() const { return out_.empty() ? "" : read_all(out_); }
std::string BackgroundRun::err() const { return err_.empty() ? "" : read_all(err_); }

bool BackgroundRun::wait_for_line(const std::string& text, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t searched = 0;  // complete lines before this offset held no match
  for (;;) {
    // Read before looking at the process: a line written just before the end still counts.
    const bool alive = running();
    const std::string written = err();
    // `searched` moves only past complete lines, so a line still being written is looked at again
    // on the next round: with "ab", a newline and "cd" it stops at 3.
    for (size_t end; (end = written.find('\n', searched)) != std::string::npos; searched = end + 1)
      if (written.substr(searched, end - searched).find(text) != std::string::npos) return true;
    if (!alive || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

RunResult BackgroundRun::finish() {
  RunResult result;
  const int status = wait();
  if (status >= 0) {
    result.exit_code = status;
  } else if (pid_ > 0) {
    // A run that never started also gets -1 from wait(); the check of pid_ keeps that from being
    // read as signal 1.
    killed_by_ = -status;
  }
  result.out = out();
  result.err = err();
  return result;
}

}  // namespace testkit
