// `log`: the last lines of the activity log, each with the level found in it. Only reads.

#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "foundation/error.hpp"
#include "foundation/file_read.hpp"
#include "foundation/text.hpp"
#include "output.hpp"

namespace sorvane {

namespace {

// The whole file, or the empty text when it cannot be read for any reason.
std::string read_log_text(const fs::path& file) {
  std::optional<std::string> text;
  try {
    text = read_file_if_exists(file);
  } catch (const Error&) {
    return {};
  }
  // Text that isn't valid UTF-8 counts as unreadable as a whole, so the command then shows no
  // lines and still returns 0.
  if (!text || !is_valid_utf8(*text)) return {};
  return std::move(*text);
}

// The views point into `text`, which must outlive them. "a\r\n\nb\n" gives "a", "" and "b": blank
// lines are kept, but a final newline adds no empty one.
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

// The marker may stand anywhere in the line. A line with both markers is "error", as that is
// tested first, and one with neither is "info".
const char* level_of(std::string_view line) {
  if (line.find("[ERROR]") != std::string_view::npos) return "error";
  if (line.find("[WARN]") != std::string_view::npos) return "warn";
  return "info";
}

}  // namespace

int run_log(const RunContext& ctx, const cli::Log& args, bool json_output) {
  const std::string text = read_log_text(ctx.log_file);
  std::vector<std::string_view> lines = split_lines(text);
  // The comparison keeps the unsigned subtraction from wrapping. With 5 lines and 2 wanted, skip
  // is 3; with 10 wanted it is 0 and the whole log is shown.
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
