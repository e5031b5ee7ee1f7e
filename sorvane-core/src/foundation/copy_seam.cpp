#include "foundation/copy_seam.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace sorvane::copy_seam {

namespace {

std::mutex lock;
std::shared_ptr<const Hook> current;
std::atomic<bool> installed{false};

}  // namespace

void install(Hook hook) {
  std::lock_guard hold(lock);
  current = std::make_shared<const Hook>(std::move(hook));
  installed = true;
}

void remove() {
  std::lock_guard hold(lock);
  current.reset();
  installed = false;
}

void before_copy(const std::filesystem::path& source) {
  if (!installed) return;
  std::shared_ptr<const Hook> hook;
  {
    std::lock_guard hold(lock);
    hook = current;
  }
  // Outside the lock: the hook may wait while other copies reach it.
  if (hook && *hook) (*hook)(source);
}

}  // namespace sorvane::copy_seam
