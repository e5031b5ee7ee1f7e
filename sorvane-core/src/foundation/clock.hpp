#pragma once
// Local time formatting with localtime_r/strftime (the system's time zone, TZ honoured).

#include <ctime>
#include <string>

namespace sorvane {

// Empty when `when` has no local time (a year out of range) or the result would not fit.
std::string format_local_time(const char* strftime_format, std::time_t when);
std::string format_local_now(const char* strftime_format);
// The current local time as "%Y-%m-%d %H:%M:%S", as the log and the ledgers record it.
std::string local_timestamp_now();

}  // namespace sorvane
