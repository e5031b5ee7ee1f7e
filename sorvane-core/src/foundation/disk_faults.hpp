#pragma once
// A failure-injecting seam under the calls that write files and flush them to disk
// (write_all_or_throw and platform::full_fsync), so that tests can reach the paths a full
// disk or a failing flush takes. Inactive unless a test arms it; the shipped program never
// does. While it is armed the helper copies one file at a time (copy_workers), so a rule
// that counts calls meets them in the same order in every run, unless the rule is armed
// for copies side by side. The rule itself is called under a lock, one call at a time.

#include <functional>

namespace sorvane::disk_faults {

enum class Call {
  Write,  // one chunk handed to write_all_or_throw, before any of it is written
  Flush,  // platform::full_fsync of a file or a folder
};

// Decides one call on the open descriptor `fd`: 0 lets it run, an errno value makes it
// fail with that error without touching the file.
using Rule = std::function<int(Call call, int fd)>;

// How many copies run at once while a rule is armed: one (for a rule that counts calls),
// or four side by side (for a rule that decides each call by the file it is made on,
// whatever order the calls come in).
enum class Copies { OneAtATime, FourAtOnce };

// Puts `rule` in front of every later call until disarm().
void arm(Rule rule, Copies copies = Copies::OneAtATime);
void disarm();

// For the seam's callers: the error to fail this call with, or 0 (always 0 when unarmed).
int injected(Call call, int fd);
// True between arm() and disarm().
bool armed();
// What the armed rule asked for; OneAtATime when none is armed.
Copies copies();

// Arms `rule` for its own lifetime.
class Armed {
 public:
  explicit Armed(Rule rule, Copies copies = Copies::OneAtATime) { arm(std::move(rule), copies); }
  ~Armed() { disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace sorvane::disk_faults
