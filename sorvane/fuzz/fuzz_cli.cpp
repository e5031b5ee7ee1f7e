// Argument vectors for the command-line parser: the input is split at NUL bytes into
// words. Whatever the words, the parser returns, and a run it ends finishes with 0 or 2.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> argv = {"sorvane"};
  std::string word;
  for (size_t k = 0; k < size; ++k) {
    if (data[k] == 0) {
      argv.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[k]);
    }
  }
  if (size > 0) argv.push_back(word);

  // Colour and wrapping take their own paths through the help renderer.
  sorvane::cli::OutputStyles styles;
  if (size > 0 && (data[0] & 1)) styles = {{true, 50}, {true, 50}};
  std::ostringstream out, err;
  sorvane::cli::ParseResult r = sorvane::cli::Cli::parse(argv, out, err, styles);
  if (r.cli) {
    if (!out.str().empty() || !err.str().empty()) std::abort();
  } else {
    if (r.exit_code != 0 && r.exit_code != 2) std::abort();
    if (r.exit_code == 2 && err.str().empty()) std::abort();
    if (r.exit_code == 0 && out.str().empty()) std::abort();
  }
  return 0;
}
