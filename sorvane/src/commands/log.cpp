// `log`: the last lines of the activity log, each with the level found in it. Only reads.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "commands.hpp"
#include "foundation/text.hpp"
#include "output.hpp"

namespace sorvane {

namespace {

// The whole file, or the empty text when it cannot be read for any reason.
std::string read_log_text(const fs::path& file) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};
  std::string text;
  char buffer[65536];
  bool failed = false;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);  // read-only: nothing to lose on a failed close
  if (failed || !is_valid_utf8(text)) return {};
  return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

const char* level_of(std::string_view line) {
  if (line.find("[ERROR]") != std::string_view::npos) return "error";
  if (line.find("[WARN]") != std::string_view::npos) return "warn";
  return "info";
}

}  // namespace

int run_log(const RunContext& ctx, const cli::Log& args, bool json_output) {
  const std::string text = read_log_text(ctx.log_file);
  std::vector<std::string_view> lines = split_lines(text);
  size_t skip = lines.size() > args.lines ? lines.size() - static_cast<size_t>(args.lines) : 0;

  if (json_output) {
    json entries = json::array();
    for (size_t k = skip; k < lines.size(); ++k)
      entries.push_back(json{{"level", level_of(lines[k])}, {"line", std::string(lines[k])}});
    print_document(json{{"entries", std::move(entries)}, {"file", path_text(ctx.log_file)}});
  } else {
    std::string out;
    for (size_t k = skip; k < lines.size(); ++k) {
      if (k > skip) out += '\n';
      out += lines[k];
    }
    print_text(out);
  }
  return 0;
}

}  // namespace sorvane
