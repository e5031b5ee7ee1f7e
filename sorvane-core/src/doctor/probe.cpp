/*
 * Asks outside sources for facts and hands back an optional, so a program that fails, a malformed
 * text, an overflowing size and an unreadable file all look alike to the caller: no value.
 * sysctl_value goes through program_stdout, while the number and file readers stand alone. No
 * state is kept between calls.
 */
#include "doctor/probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <exception>

#include "foundation/run_context.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"

namespace sorvane {

std::optional<std::string> program_stdout(const RunContext& context, std::string_view program,
                                          const std::vector<std::string>& args) {
  if (!context.system) return std::nullopt;
  try {
    std::vector<std::string_view> views(args.begin(), args.end());
    CommandOutput out = run_program(*context.system, program, views);
    if (out.code != 0) return std::nullopt;
    // A member of a local is not moved implicitly, so without std::move the whole output would be
    // copied.
    return std::move(out.stdout_text);
  } catch (const std::exception&) {
    return std::nullopt;  // a program that cannot be started is no answer
  }
}

std::optional<std::string> sysctl_value(const RunContext& context, std::string_view key) {
  auto out = program_stdout(context, "sysctl", {"-n", std::string(key)});
  if (!out) return std::nullopt;
  std::string_view trimmed = trim_ascii(*out);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<double> parse_decimal(std::string_view text) {
  // from_chars rejects a leading "+", so one is stripped here. The second sign check keeps "+-5"
  // from being read as -5.
  if (text.starts_with("+")) {
    text.remove_prefix(1);
    if (text.starts_with("-") || text.starts_with("+")) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "12abc" parses as 12 but stops at the "a", and "1e999" is out of range.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> checked_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<uint64_t> checked_add(uint64_t a, uint64_t b) {
  uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::string> read_small_file(const fs::path& path, size_t max_bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> result;
  // fstat asks about the open descriptor, so type and size belong to the very file being read,
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= max_bytes) {
    std::string bytes;
    char buf[65536];
    bool ok = true;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
        ok = false;  // grew while we read it
        break;
      }
      bytes.append(buf, static_cast<size_t>(n));
    }
    if (ok) result = std::move(bytes);
  }
  ::close(fd);  // opened for reading only: a failed close loses nothing
  return result;
}

}  // namespace sorvane
