/*
 * Blocks the stop signals in the constructing thread and polls them as pending until destruction
 * puts the earlier mask back.
 */
#include "foundation/stop_signals.hpp"

#include <pthread.h>

#include <initializer_list>

namespace sorvane {

namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

StopSignalHold::StopSignalHold() {
  const sigset_t set = stop_set();
  blocked_ = ::pthread_sigmask(SIG_BLOCK, &set, &previous_) == 0;
}

StopSignalHold::~StopSignalHold() {
  // Setting the saved mask, rather than unblocking the three, keeps an outer hold intact.
  if (blocked_) (void)::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool StopSignalHold::stop_requested() const {
  sigset_t pending;
  sigemptyset(&pending);
  // Reading the pending set consumes nothing, so repeated calls still see the signal.
  if (::sigpending(&pending) != 0) return false;
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    if (sigismember(&pending, sig) == 1) return true;
  return false;
}

}  // namespace sorvane
