#pragma once
// A run of the built sorvane that goes on while the test acts: for tests that interrupt
// a run at a moment its progress lines show, or start a second run beside it.

#include <string>
#include <vector>

#include "sandbox.hpp"

namespace testkit {

class BackgroundRun {
 public:
  // Starts sorvane with `args` and the sandbox's environment as it is now; stdin is
  // /dev/null, both output streams are kept. Throws std::runtime_error when it cannot start.
  BackgroundRun(Sandbox& sandbox, const std::vector<std::string>& args);
  // A run still going is killed (SIGKILL) and reaped.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Reads both streams until a complete standard-error line containing `text` has
  // arrived: true then; false when the run ends or `timeout_ms` passes first.
  bool wait_for_line(const std::string& text, int timeout_ms = 120000);
  // Sends `sig` to the run.
  void signal(int sig);
  // Reads to the end and reaps: the whole output and how the run ended (exit_code -1
  // when a signal ended it; killed_by() then names the signal).
  RunResult finish();
  int killed_by() const { return killed_by_; }

 private:
  // One poll of both streams; false once both are closed.
  bool read_some(int timeout_ms);

  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_, err_;
  int killed_by_ = 0;
};

}  // namespace testkit
