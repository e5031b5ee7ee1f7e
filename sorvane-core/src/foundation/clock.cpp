/*
 * Formats times in the local zone, with the other two functions ending in format_local_time. Its
 * buffer holds 127 characters; longer results come back empty.
 */
#include "foundation/clock.hpp"

namespace sorvane {

std::string format_local_time(const char* strftime_format, std::time_t when) {
  std::tm tm{};
  if (!localtime_r(&when, &tm)) return {};
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, strftime_format, &tm);
  return std::string(buf, n);
}

std::string format_local_now(const char* strftime_format) {
  return format_local_time(strftime_format, std::time(nullptr));
}

std::string local_timestamp_now() { return format_local_now("%Y-%m-%d %H:%M:%S"); }

}  // namespace sorvane
