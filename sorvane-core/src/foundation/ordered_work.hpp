#pragma once
// Work on several files at once whose results are still taken in the files' own order:
// the copies of a batch run on a few threads, while everything anyone can see (names
// given, reports, progress, ledger rows, log lines) happens on the calling thread, item
// after item, exactly as if the items had been done one at a time.

#include <cstddef>
#include <functional>

namespace sorvane {

struct OrderedWork {
  // How many items there are, numbered 0 .. count-1.
  size_t count = 0;
  // On the calling thread, before item i is handed out (in order): false stops handing out
  // items; the ones already handed out still finish and are finished.
  std::function<bool(size_t i)> start = [](size_t) { return true; };
  // On a worker thread (the calling thread when there is one worker). Must not touch
  // state that start or finish use for other items. An exception escaping it ends the run
  // at that item's turn, once every earlier item is finished: no item is started after
  // that, the work already under way on other threads runs to its end, items handed out
  // but not yet begun never run, and neither that item nor any after it is ever
  // finished; then run_ordered throws the exception on the calling thread. An exception
  // from start or finish ends the run the same way, at once.
  std::function<void(size_t i)> work;
  // On the calling thread once item i's work is done and every earlier item is finished.
  std::function<void(size_t i)> finish = [](size_t) {};
  // When true for i, item i is started only once every earlier item is finished (a check
  // that must see the effect of all earlier items, such as one of free space).
  std::function<bool(size_t i)> after_all_before = [](size_t) { return false; };
};

// Runs `work` on up to `workers` threads (at least one). Returns once every started item
// is finished; the number of items started.
size_t run_ordered(const OrderedWork& work, size_t workers);

}  // namespace sorvane
