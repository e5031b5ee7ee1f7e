#include "foundation/progress.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "foundation/fd_write.hpp"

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
  (void)write_all(STDERR_FILENO, text);
}

}  // namespace sorvane
