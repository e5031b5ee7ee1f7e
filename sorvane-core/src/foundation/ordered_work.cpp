#include "foundation/ordered_work.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace sorvane {

namespace {

// One item's outcome as its worker leaves it.
struct Slot {
  bool done = false;
  std::exception_ptr error;
};

size_t run_inline(const OrderedWork& w) {
  size_t started = 0;
  for (size_t i = 0; i < w.count; ++i) {
    if (!w.start(i)) break;
    ++started;
    w.work(i);
    w.finish(i);
  }
  return started;
}

}  // namespace

size_t run_ordered(const OrderedWork& w, size_t workers) {
  workers = std::max<size_t>(1, std::min(workers, w.count));
  if (workers <= 1) return run_inline(w);

  std::mutex mutex;
  std::condition_variable to_workers, to_caller;
  std::deque<size_t> queue;
  std::vector<Slot> slots(w.count);
  bool closing = false;

  // Runs item i with the lock released; the lock is held again on return.
  auto run_one = [&](std::unique_lock<std::mutex>& lock, size_t i) {
    lock.unlock();
    std::exception_ptr error;
    try {
      w.work(i);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slots[i].done = true;
    slots[i].error = error;
    to_caller.notify_one();
  };
  // The calling thread is one of the workers: it takes items itself while it would
  // otherwise wait.
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      to_workers.wait(lock, [&] { return closing || !queue.empty(); });
      if (queue.empty()) return;
      const size_t i = queue.front();
      queue.pop_front();
      run_one(lock, i);
    }
  };

  size_t started = 0, finished = 0;
  bool stopped = false;
  std::exception_ptr failure;
  try {
    for (size_t t = 1; t < workers; ++t) {
      try {
        threads.emplace_back(worker);
      } catch (const std::system_error&) {
        break;  // fewer threads, or none: the calling thread still takes every item
      }
    }
    while (finished < w.count) {
      // Hand out what may start: at most `workers` items past the last finished one.
      while (!stopped && started < w.count && started - finished < workers &&
             !(started > finished && w.after_all_before(started))) {
        if (!w.start(started)) {
          stopped = true;
          break;
        }
        {
          std::lock_guard lock(mutex);
          queue.push_back(started);
        }
        ++started;
        to_workers.notify_one();
      }
      if (finished == started) break;  // stopped, or nothing more to start
      std::exception_ptr error;
      {
        std::unique_lock lock(mutex);
        while (!slots[finished].done) {
          if (!queue.empty()) {
            const size_t i = queue.front();
            queue.pop_front();
            run_one(lock, i);
          } else {
            to_caller.wait(lock);
          }
        }
        error = slots[finished].error;
      }
      if (error) {
        failure = error;
        break;
      }
      w.finish(finished);
      ++finished;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(mutex);
    closing = true;
    queue.clear();  // items not yet picked up never run
  }
  to_workers.notify_all();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  return started;
}

}  // namespace sorvane
