#include "foundation/disk_faults.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace sorvane::disk_faults {

namespace {

// The rule runs under the lock: a test's rule keeps counts, and the helper's hashing and
// reading threads may reach the seam beside the thread that copies.
std::mutex lock;
Rule rule;
std::atomic<bool> is_armed{false};
std::atomic<Copies> armed_copies{Copies::OneAtATime};

}  // namespace

void arm(Rule new_rule, Copies copies) {
  std::lock_guard hold(lock);
  rule = std::move(new_rule);
  is_armed = static_cast<bool>(rule);
  armed_copies = is_armed ? copies : Copies::OneAtATime;
}

void disarm() {
  std::lock_guard hold(lock);
  rule = nullptr;
  is_armed = false;
  armed_copies = Copies::OneAtATime;
}

bool armed() { return is_armed; }

Copies copies() { return armed_copies; }

int injected(Call call, int fd) {
  if (!is_armed) return 0;
  std::lock_guard hold(lock);
  return rule ? rule(call, fd) : 0;
}

}  // namespace sorvane::disk_faults
