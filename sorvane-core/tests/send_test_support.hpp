#pragma once
// Shared by the send tests: a run context inside a sandbox folder whose system services
// are a fake (no Lightroom preferences, Lightroom not running, free space from a list).

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/run_context.hpp"
#include "foundation/system_services.hpp"
#include "sandbox.hpp"
#include "sandbox_context.hpp"

namespace sorvane::testing {

class FakeSystem final : public SystemServices {
 public:
  // Each free_space call takes the next answer; the last one repeats.
  std::vector<uint64_t> free_answers{uint64_t{1} << 50};
  std::optional<std::string> free_space_failure;
  std::vector<fs::path> free_space_paths;

  CommandOutput run(const std::string&, const std::vector<std::string>&) override {
    CommandOutput out;
    out.code = 1;  // defaults finds no domain, pgrep finds no Lightroom
    return out;
  }
  uint64_t free_space(const fs::path& path) override {
    free_space_paths.push_back(path);
    if (free_space_failure) throw Error(*free_space_failure);
    const size_t i = std::min(free_space_paths.size() - 1, free_answers.size() - 1);
    return free_answers[i];
  }
};

inline RunContext fake_context(const testkit::Sandbox& sandbox,
                               std::shared_ptr<FakeSystem> system) {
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
