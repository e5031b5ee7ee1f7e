#pragma once
// The small helpers every checkup probe stands on: running a program for its output,
// reading sysctl keys, strict number readers and checked size arithmetic.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;

// The program's standard output when it could be started and exited with status 0;
// nothing otherwise (start errors, other statuses and signals are dropped, standard
// error is never looked at). Never throws.
std::optional<std::string> program_stdout(const RunContext& context, std::string_view program,
                                          const std::vector<std::string>& args);

// `sysctl -n <key>` trimmed at both ends; nothing when it failed or printed only space.
std::optional<std::string> sysctl_value(const RunContext& context, std::string_view key);

// A decimal fraction ("20", "0.5", "1e3", "inf"), with an optional single leading "+";
// nothing unless the whole text is the number.
std::optional<double> parse_decimal(std::string_view text);

// Sizes read from outside are added and scaled only through these: an overflow is
// nothing, never a wrapped number.
std::optional<uint64_t> checked_mul(uint64_t a, uint64_t b);
std::optional<uint64_t> checked_add(uint64_t a, uint64_t b);

// Reads a whole regular file of at most `max_bytes` without blocking on a FIFO or a
// device; nothing when it cannot be opened, is not a regular file, is larger or fails.
std::optional<std::string> read_small_file(const fs::path& path, size_t max_bytes);

}  // namespace sorvane
