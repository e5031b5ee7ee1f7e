#pragma once
// Shared by the send tests: a run context inside a sandbox folder whose system services
// are the test kit's scripted fake (unanswered programs exit 1: no Lightroom preferences,
// Lightroom not running; free space from a list).

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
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

// True when `fd` is one of the files now under `folder` (compared by device and inode).
inline bool file_under(int fd, const fs::path& folder) {
  struct stat of;
  if (::fstat(fd, &of) != 0 || !S_ISREG(of.st_mode)) return false;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) == 0 && st.st_dev == of.st_dev && st.st_ino == of.st_ino)
      return true;
  }
  return false;
}

// True when `fd` is `folder` or one of the folders under it.
inline bool folder_under(int fd, const fs::path& folder) {
  struct stat of, st;
  if (::fstat(fd, &of) != 0 || !S_ISDIR(of.st_mode)) return false;
  auto same = [&](const fs::path& p) {
    return ::stat(p.c_str(), &st) == 0 && st.st_dev == of.st_dev && st.st_ino == of.st_ino;
  };
  if (same(folder)) return true;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory() && same(it->path())) return true;
  return false;
}

// Name -> bytes of the files directly in `folder`, hidden ones included.
inline std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    out[it->path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

}  // namespace sorvane::testing
