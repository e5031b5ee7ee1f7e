#pragma once
// A run of the built sorvane that goes on while the test acts: for tests that interrupt
// a run at a moment its progress lines show or its open files reveal, kill it for real,
// or start a second run beside it.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sandbox.hpp"

namespace testkit {

class BackgroundRun {
 public:
  // Starts sorvane with `args` and the sandbox's environment as it is now; stdin is
  // /dev/null. Both output streams go to files: "<tag>.out" and "<tag>.err" in the
  // sandbox's root, or, without a tag, in a folder of the run's own outside the sandbox
  // (removed with the run). started() is false when it could not start.
  BackgroundRun(Sandbox& sandbox, const std::vector<std::string>& args,
                const std::string& tag = {});
  // A run still going is killed (SIGKILL) and reaped.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // True while the process has not ended (reaps it when it has).
  bool running();
  // Sends `sig` to the run; kill_hard() sends SIGKILL.
  void signal(int sig);
  void kill_hard();
  // Waits for the end: the exit status, or minus the signal that ended it.
  int wait();
  // What the run has written so far.
  std::string out() const;
  std::string err() const;

  // Waits until a complete standard-error line containing `text` has been written: true
  // then; false when the run ends or `timeout_ms` passes first.
  bool wait_for_line(const std::string& text, int timeout_ms = 120000);
  // Waits for the end: the whole output and how the run ended (exit_code -1 when a
  // signal ended it; killed_by() then names the signal).
  RunResult finish();
  int killed_by() const { return killed_by_; }

 private:
  std::filesystem::path own_folder_;  // only for a run without a tag
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  bool waited_ = false;
  int status_ = 0;
  int killed_by_ = 0;
};

}  // namespace testkit
