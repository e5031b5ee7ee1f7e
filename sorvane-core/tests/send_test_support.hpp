#pragma once
// Shared by the send tests: a run context inside a sandbox folder whose system services
// are the test kit's scripted fake (unanswered programs exit 1: no Lightroom preferences,
// Lightroom not running; free space from a list).

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/run_context.hpp"
#include "sandbox.hpp"
#include "sandbox_context.hpp"
#include "scripted_system.hpp"

namespace sorvane::testing {

// The name the send and disk-fault tests knew the fake by.
using FakeSystem = testkit::ScriptedSystem;

inline RunContext fake_context(const testkit::Sandbox& sandbox,
                               std::shared_ptr<testkit::ScriptedSystem> system) {
  RunContext ctx = testkit::sandbox_context(sandbox);
  ctx.system = std::move(system);
  return ctx;
}

// The activity-log lines, each without its time stamp: "[LEVEL] [version] message".
inline std::vector<std::string> log_lines(const fs::path& log_file) {
  std::vector<std::string> lines;
  std::ifstream in(log_file);
  for (std::string line; std::getline(in, line);) {
    const size_t bracket = line.find('[');
    lines.push_back(bracket == std::string::npos ? line : line.substr(bracket));
  }
  return lines;
}

// The log lines of one level, with only the message left.
inline std::vector<std::string> log_messages(const fs::path& log_file, const std::string& level) {
  std::vector<std::string> out;
  const std::string prefix = "[" + level + "] [";
  for (const std::string& line : log_lines(log_file)) {
    if (!line.starts_with(prefix)) continue;
    const size_t end = line.find("] ", prefix.size());
    if (end != std::string::npos) out.push_back(line.substr(end + 2));
  }
  return out;
}

}  // namespace sorvane::testing
