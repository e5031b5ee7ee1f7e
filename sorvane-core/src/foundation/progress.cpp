#include "foundation/progress.hpp"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

namespace sorvane {

void emit_progress(bool progress, ProgressEvent event) {
  if (!progress) return;
  // nlohmann::json keeps keys sorted: done, event, message, phase, total.
  nlohmann::json line = {{"event", "progress"},
                         {"phase", std::move(event.phase)},
                         {"message", std::move(event.message)},
                         {"done", event.done},
                         {"total", event.total}};
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += '\n';
  // Unbuffered, so a line is complete before the command goes on; failures are ignored.
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace sorvane
