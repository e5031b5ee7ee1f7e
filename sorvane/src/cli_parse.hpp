#pragma once
// The command-line parser. One table (CommandDef) holds every command, option, value name,
// help text, default and conflict; the same table drives matching, the help pages, the usage
// lines and the suggestions for mistyped words. Parsing never ends the process and touches
// nothing outside the two streams it is given: the caller decides what to do with the result.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli.hpp"

namespace sorvane::cli {

enum class ArgKind { Flag, Option, Positional };
// How a given (or default) value is read; a value that cannot be read is a usage error.
enum class ValueKind { None, Path, Text, Count, Pair, Filter, Verify };

struct ArgDef {
  std::string_view id;  // the field it fills, e.g. "all_files"
  ArgKind kind = ArgKind::Flag;
  std::string_view name;        // long name without "--" (flags and options)
  std::string_view value_name;  // "CARD" (options and positionals)
  ValueKind value = ValueKind::None;
  bool required = false;
  bool repeated = false;  // a positional that takes every remaining positional argument
  std::optional<std::string_view> default_text;  // read like a given value
  std::string_view help;
  std::string_view conflicts_with;  // id of an argument that may not be given with this one
};

using Value = std::variant<std::string, uint64_t, PairPolicy, CardFilter, VerifyMethod>;

// The values matched for the arguments of one command, by id; defaults already applied.
class Matches {
 public:
  bool given(std::string_view id) const { return values_.contains(id); }
  bool flag(std::string_view id) const { return given(id); }
  std::optional<std::string> text(std::string_view id) const;
  std::optional<fs::path> path(std::string_view id) const;
  std::vector<fs::path> paths(std::string_view id) const;
  std::optional<uint64_t> count(std::string_view id) const;
  template <typename T>
  std::optional<T> choice(std::string_view id) const {
    auto it = values_.find(id);
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return std::get<T>(it->second.front());
  }

  void add(std::string_view id, std::optional<Value> value);

 private:
  std::map<std::string_view, std::vector<Value>, std::less<>> values_;
};

struct CommandDef {
  std::string_view name;
  std::string_view about;
  std::vector<ArgDef> args;
  std::vector<CommandDef> commands;               // nested commands; when present one is required
  std::function<Commands(const Matches&)> build;  // for a command without nested commands
};

// How one output stream is dressed: colour codes, and the width help is wrapped at (0: never).
struct StreamStyle {
  bool color = false;
  size_t width = 0;
};
struct OutputStyles {
  StreamStyle out;
  StreamStyle err;
  // A terminal gets colour unless NO_COLOR is set to a non-empty value or TERM is "dumb",
  // and is wrapped at its width; a pipe or file gets plain, unwrapped text.
  static OutputStyles detect();
};

struct ParseResult {
  std::optional<Cli> cli;  // the parsed command line; when empty the run ends with
  int exit_code = 0;       // 0 after help or the version, 2 after a usage error
};

// The global flags, accepted before and after the command word and listed in every help.
const std::vector<ArgDef>& global_flags();

// The nearest words to a mistyped one: those it begins, else those within a small edit
// distance. Empty when nothing is close.
std::vector<std::string> suggestions(std::string_view word,
                                     const std::vector<std::string>& candidates);

}  // namespace sorvane::cli
