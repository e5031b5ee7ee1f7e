#pragma once
// The one seam through which the helper starts outside programs and measures free
// space. HostSystem is the real implementation; tests replace it with a fake.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

namespace fs = std::filesystem;

struct CommandOutput {
  std::string stdout_text;  // lossy UTF-8
  std::string stderr_text;  // lossy UTF-8
  int32_t code = -1;        // exit status 0-255, or -1 when ended by a signal
};

class SystemServices {
 public:
  virtual ~SystemServices() = default;
  // Starts `program` (looked up on PATH when it has no slash) with exactly `args`,
  // stdin on /dev/null, and waits for it. Throws Error (with errno) only when the
  // program cannot be started; a non-zero exit is reported through `code`.
  virtual CommandOutput run(const std::string& program, const std::vector<std::string>& args) = 0;
  // Free bytes of the file system holding `path` (or its nearest existing ancestor),
  // read from `df -Pk`. Throws Error on failure.
  virtual uint64_t free_space(const fs::path& path) = 0;
};

class HostSystem final : public SystemServices {
 public:
  CommandOutput run(const std::string& program, const std::vector<std::string>& args) override;
  uint64_t free_space(const fs::path& path) override;
};

// `run` without the text decoding: the captured bytes exactly as the child wrote them.
// With `environment` ("NAME=value" entries) the child gets exactly that environment,
// else the helper's own; a program name without a slash is still looked up on the
// helper's own PATH. Throws Error (from_errno, the system's text) when it cannot start.
struct RawCommandOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int32_t code = -1;  // as CommandOutput::code
};
RawCommandOutput run_capturing(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>* environment = nullptr);

// Convenience: copies borrowed argument texts and forwards to SystemServices::run.
CommandOutput run_program(SystemServices& system, std::string_view program,
                          const std::vector<std::string_view>& args);

// The words of the data line of `df -Pk` output: its second line (the first is the
// header), decoded as lossy UTF-8, one "\r" before the line feed dropped, split at runs of
// Unicode white space. Empty when there is no second line.
std::vector<std::string> df_data_words(std::string_view df_stdout);

// One of df's size columns (1024-byte units) as bytes: nothing unless the word is an
// unsigned decimal number whose byte count fits 64 bits.
std::optional<uint64_t> df_column_bytes(std::string_view word);

// Reads the available-space column (the fourth word of the data line) out of `df -Pk`
// output; throws "could not read free space from df". Exposed for tests.
uint64_t parse_df_output(std::string_view df_stdout);

// `path` itself or its nearest ancestor whose status can be read (following links);
// nothing when no ancestor can be examined.
std::optional<fs::path> nearest_existing(const fs::path& path);

}  // namespace sorvane
