#pragma once
// Holds back the signals that ask the helper to stop (SIGINT from Ctrl-C, SIGTERM, SIGHUP
// when the terminal goes away) while photos are moved into the watched folder and
// recorded in a ledger, so that a stop asked for then takes effect only once what
// arrived is recorded: a rerun never sends those photos again.

#include <csignal>

namespace sorvane {

class StopSignalHold {
 public:
  // Blocks the three signals for the calling thread. Never fails.
  StopSignalHold();
  // Restores the signal mask found at construction. A stop signal that arrived
  // meanwhile is delivered at this point; with its default action the process ends.
  ~StopSignalHold();
  StopSignalHold(const StopSignalHold&) = delete;
  StopSignalHold& operator=(const StopSignalHold&) = delete;

  // True when one of the three signals arrived since construction and is waiting, so
  // the caller can stop starting new moves and record what is done.
  bool stop_requested() const;

 private:
  sigset_t previous_{};
  bool blocked_ = false;
};

}  // namespace sorvane
