#pragma once
// Test sandbox for end-to-end tests: a fresh temporary folder holding a HOME, every
// VEK_ location inside it, TZ=UTC, and PATH holding only the stand-ins of testkit/bin.
// Stand-ins log one JSON line per call to <root>/kit.log and answer from fixtures in
// <root>/fixtures (see testkit/README.md). The sandbox is removed when destroyed.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testkit {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;  // exit status, or -1 when killed by a signal
  std::string out;     // standard output
  std::string err;     // standard error
  // The standard output parsed as JSON (throws when it is not JSON).
  nlohmann::ordered_json doc() const;
};

struct StandinCall {
  std::string program;
  std::vector<std::string> args;
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& root() const { return root_; }      // the temporary folder
  fs::path home() const { return root_ / "home"; }    // HOME
  fs::path support_dir() const;                       // VEK_SUPPORT_DIR
  fs::path log_file() const;                          // VEK_LOG_FILE
  fs::path volumes_root() const;                      // VEK_VOLUMES_ROOT (created, empty)
  fs::path fixtures_dir() const { return root_ / "fixtures"; }

  // The environment the helper runs with; tests may change or erase entries
  // (an empty optional removes the variable).
  std::map<std::string, std::optional<std::string>>& env() { return env_; }
  // Points VEK_EXIFTOOL at the system's ExifTool (unset by default, so the helper's own
  // search runs and finds none beside the built binary).
  void use_real_exiftool();
  // Makes the next runs stop at an exact step (testkit/stop_at: "move:151:KILL",
  // "move:3:INT,remove:2:KILL"); an empty text runs them to the end again.
  void stop_at(const std::string& rules);

  // Runs the built sorvane with the sandbox's environment; args exclude argv[0].
  // stdin is /dev/null.
  RunResult run(const std::vector<std::string>& args) const;
  // Runs any program with the sandbox's environment.
  RunResult run_program(const std::string& program, const std::vector<std::string>& args) const;

  // Writes a file (creating parent folders); relative paths are taken under root().
  fs::path write_file(const fs::path& path, const std::string& content) const;
  std::string read_file(const fs::path& path) const;

  // Sets the answers of one stand-in (see testkit/README.md for the rule format):
  // a JSON array of rules {"args": [...] (exact, "*" matches any one argument,
  // "**" any rest), "stdout": text, "stdout_file": path, "stderr": text, "stderr_file":
  // path, "exit": n, "signal": n}.
  void set_fixture(const std::string& program, const nlohmann::json& rules) const;

  // Every call the stand-ins logged so far, in order; optionally of one program.
  std::vector<StandinCall> calls(const std::string& program = "") const;

  // Makes a camera card folder <volumes root>/<name> with a DCIM folder; returns it.
  fs::path make_card(const std::string& name) const;

 private:
  fs::path root_;
  std::map<std::string, std::optional<std::string>> env_;
};

// Absolute path of the built helper and of the stand-ins folder.
fs::path sorvane_binary();
fs::path standins_dir();

// A file's bytes; empty when it is missing or cannot be read (Sandbox::read_file fails).
std::string read_all(const fs::path& path);

}  // namespace testkit
