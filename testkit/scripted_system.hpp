#pragma once
// The test's stand-in for the system services: programs answer from a script the test
// writes, free space from a list, and every call is recorded for the test to read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/system_services.hpp"

namespace testkit {

class ScriptedSystem final : public sorvane::SystemServices {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
    // The program and its arguments joined by single spaces: "df -Pk /w".
    std::string line() const;
    // The program followed by its arguments.
    std::vector<std::string> argv() const;
  };
  using Answer = std::function<sorvane::CommandOutput(const std::string& program,
                                                      const std::vector<std::string>& args)>;

  // Scripts the answer to the calls `pattern` matches: the call line exactly, or, when the
  // pattern ends in " *", every call whose line starts with what comes before the "*"
  // ("pgrep *", "defaults export *"; "*" alone matches every call). An exact line wins over
  // a pattern, a longer pattern over a shorter one; a later answer replaces an earlier one.
  void answer(const std::string& pattern, sorvane::CommandOutput out);
  void answer(const std::string& pattern, std::string out, int32_t code = 0);
  // Answers every call no scripted pattern matches.
  Answer respond;
  // What a call nothing answers gets: `unanswered`, or, with `missing_programs`, an Error
  // with ENOENT, "Couldn't start <program>", as when the program is not installed.
  sorvane::CommandOutput unanswered{"", "", 1};
  bool missing_programs = false;

  // Every call to run(), in order.
  std::vector<Call> calls;
  std::vector<std::string> call_lines() const;
  // The arguments of each call to `program`, in order.
  std::vector<std::vector<std::string>> args_of(const std::string& program) const;
  // The arguments of the last call to `program`; empty when it was never called.
  std::vector<std::string> last_args(const std::string& program) const;

  // Each free_space call takes the next answer, the last one repeating; with
  // `free_space_failure` every call throws an Error with that text instead.
  std::vector<uint64_t> free_answers{uint64_t{1} << 50};
  std::optional<std::string> free_space_failure;
  // The path of every free_space call, in order.
  std::vector<std::filesystem::path> free_space_paths;

  sorvane::CommandOutput run(const std::string& program,
                             const std::vector<std::string>& args) override;
  uint64_t free_space(const std::filesystem::path& path) override;

 private:
  std::vector<std::pair<std::string, sorvane::CommandOutput>> script_;
};

// A command's output: exit status, standard output and standard error.
sorvane::CommandOutput output(int32_t code, std::string out = "", std::string err = "");

}  // namespace testkit
