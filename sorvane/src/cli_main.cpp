// The program's own main: start-up, parse, one command, and the one place where an error
// becomes output. No exception leaves this file.

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_parse.hpp"
#include "commands.hpp"
#include "foundation/error.hpp"
#include "foundation/fd_write.hpp"
#include "foundation/log.hpp"
#include "foundation/settings.hpp"
#include "foundation/text.hpp"
#include "output.hpp"
#include "support_links.hpp"

namespace sorvane {

namespace {

// Every later write assumes descriptors 0-2 exist; a closed one would otherwise be handed
// out by the next open() and a result document could land in some file.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened;
    do {
      opened = ::open("/dev/null", O_RDWR);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) std::abort();
    if (opened != fd) {
      if (::dup2(opened, fd) < 0) std::abort();
      ::close(opened);
    }
  }
}

// The clipboard without its message line, the rest joined by single spaces.
std::string contact_lines(const std::string& clipboard) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < clipboard.size()) {
    size_t end = clipboard.find('\n', start);
    if (end == std::string::npos) end = clipboard.size();
    std::string line = clipboard.substr(start, end - start);
    if (end < clipboard.size() && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  std::string joined;
  for (size_t k = 1; k < lines.size(); ++k) {
    if (k > 1) joined += ' ';
    joined += lines[k];
  }
  return joined;
}

// Logs the failure, then prints the error document (--json) or the problem lines.
int report_error(const RunContext* ctx, const std::string& one_line, bool json_output) {
  std::optional<SupportLinks> links;
  if (ctx) {
    append_log(ctx->log_file, LogLevel::Error, one_line);
    try {
      links = support_links(load_settings(ctx->support_dir).support, one_line);
    } catch (...) {
      // A settings file that cannot be read only takes the support part out of the report.
    }
  }
  if (json_output) {
    json support = nullptr;
    if (links) support = json(support_links_json(*links));
    print_document(json{{"error", one_line}, {"ok", false}, {"support", support}});
  } else {
    std::string text = fmt::format("Problem: {}\nYour photos are safe. Nothing was deleted.\n",
                                   lossy_utf8(one_line));
    if (links) text += fmt::format("Need help? {}\n", lossy_utf8(contact_lines(links->clipboard)));
    write_all(STDERR_FILENO, text);
  }
  return 1;
}

int run(int argc, char** argv) {
  std::vector<std::string> args;
  for (int k = 0; k < argc && argv[k]; ++k) args.emplace_back(argv[k]);

  std::ostringstream out, err;
  cli::ParseResult parsed = cli::Cli::parse(args, out, err, cli::OutputStyles::detect());
  write_all(STDOUT_FILENO, out.str());
  write_all(STDERR_FILENO, err.str());
  if (!parsed.cli) return parsed.exit_code;
  const cli::Cli& cli = *parsed.cli;

  std::optional<RunContext> ctx;
  try {
    ctx.emplace(RunContext::from_environment());
    return run_command(*ctx, cli.command, cli.json, cli.progress);
  } catch (const Error& e) {
    return report_error(ctx ? &*ctx : nullptr, e.one_line(), cli.json);
  } catch (const std::exception& e) {
    return report_error(ctx ? &*ctx : nullptr, e.what(), cli.json);
  } catch (...) {
    return report_error(ctx ? &*ctx : nullptr, "An unexpected failure stopped the command",
                        cli.json);
  }
}

}  // namespace

}  // namespace sorvane

int cli_main(int argc, char** argv) {
  try {
    sorvane::open_standard_descriptors();
    ::signal(SIGPIPE, SIG_IGN);
    return sorvane::run(argc, argv);
  } catch (...) {
    // Only the report itself failing (memory exhausted, say) ends here.
    return 1;
  }
}
