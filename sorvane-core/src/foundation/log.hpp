#pragma once
// The activity log: one line per event, rotated to "log.1" past 5 MiB. Never fails:
// when the file cannot be written, or its path holds anything but a regular file (a
// symbolic link there is never followed), the line goes to standard error.

#include <filesystem>
#include <string_view>

namespace sorvane {

enum class LogLevel { Info = 0, Warn = 1, Error = 2 };

const char* log_level_word(LogLevel level);  // "INFO", "WARN", "ERROR"

void append_log(const std::filesystem::path& log_file, LogLevel level, std::string_view message);

}  // namespace sorvane
