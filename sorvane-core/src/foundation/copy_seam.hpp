#pragma once
// A hook at the start of every file copy, so that a test can hold one copy back (and let
// the copies begun after it finish first) without changing how many run at once. Unset
// unless a test installs it; the shipped program never does.

#include <filesystem>
#include <functional>

namespace sorvane::copy_seam {

// Called with the source's path before it is opened, on the thread making the copy.
using Hook = std::function<void(const std::filesystem::path& source)>;

void install(Hook hook);
void remove();
// For the copy's caller: runs the hook when one is installed.
void before_copy(const std::filesystem::path& source);

// Installs `hook` for its own lifetime.
class Installed {
 public:
  explicit Installed(Hook hook) { install(std::move(hook)); }
  ~Installed() { remove(); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

}  // namespace sorvane::copy_seam
