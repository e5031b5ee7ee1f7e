#include "foundation/log.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "foundation/clock.hpp"
#include "foundation/fd_write.hpp"

namespace sorvane {

namespace fs = std::filesystem;

namespace {

constexpr off_t kRotateAbove = 5242880;  // 5 MiB; a file of exactly this size stays

void fall_back(const std::string& reason, LogLevel level, std::string_view message) noexcept {
  try {
    std::string line = fmt::format("[log unavailable: {}] {} {}\n", reason,
                                   log_level_word(level), message);
    (void)write_all(STDERR_FILENO, line);  // nowhere left to report a failure to
  } catch (...) {
  }
}

std::string one_line(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (char c : message) {
    if (c == '\n') {
      out += " | ";
    } else {
      out += c;
    }
  }
  return out;
}

// Returns 0, an errno value, or -1 with `reason` set when the path is not a regular file.
int append_line(const fs::path& log_file, const std::string& line, std::string& reason) {
  int fd;
  // A link at the log's path is not followed, and only a regular file is written: the
  // line must never land in a photo or anything else a link or a pipe leads to.
  // Non-blocking so that opening a pipe with no reader fails instead of waiting.
  do {
    fd = ::open(log_file.c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    reason = "not a regular file";
    return -1;
  }
  // One write of the whole line, so lines of two helpers running at once stay whole.
  int err = write_all(fd, line);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

}  // namespace

const char* log_level_word(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return "INFO";
}

void append_log(const fs::path& log_file, LogLevel level, std::string_view message) {
  try {
    if (fs::path parent = log_file.parent_path(); !parent.empty()) {
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) return fall_back(ec.message(), level, message);
    }

    // Only a regular file is rotated: a link there is left for the open below to refuse.
    struct stat st;
    if (::lstat(log_file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kRotateAbove) {
      fs::path rotated = log_file;
      rotated.replace_extension("log.1");
      (void)::rename(log_file.c_str(), rotated.c_str());  // a failed rotation keeps appending
    }

    std::string line = fmt::format("{} [{}] [{}] {}\n", local_timestamp_now(),
                                   log_level_word(level), SORVANE_VERSION, one_line(message));
    std::string reason;
    if (int err = append_line(log_file, line, reason); err != 0) {
      fall_back(err > 0 ? std::string(std::strerror(err)) : reason, level, message);
    }
  } catch (const std::exception& e) {
    // Only allocation can throw here; the log must never end the command that logs.
    fall_back(e.what(), level, message);
  }
}

}  // namespace sorvane
