#pragma once
// Progress events: one compact JSON line on standard error per event, only with --progress.

#include <cstdint>
#include <string>

namespace sorvane {

struct ProgressEvent {
  std::string phase;  // "copy", "select", "export", "backup", "send"
  uint64_t done = 0;
  uint64_t total = 0;
  std::string message;
};

void emit_progress(bool progress, ProgressEvent event);

}  // namespace sorvane
