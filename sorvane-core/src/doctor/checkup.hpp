#pragma once
// The read-only Lightroom checkup: every probe in a fixed order, then the judging.

#include <cstdint>

#include "doctor/report.hpp"

namespace sorvane {

struct RunContext;

// One instant, read once by the caller just before the run.
struct CheckupTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// The current time from the system clock.
CheckupTime checkup_time_now();

// Asks macOS, Lightroom Classic's files and preferences and a few system programs, one
// after another, and returns the report. Changes nothing, logs nothing and never fails:
// a fact that cannot be gathered is left absent, false, empty or 0.
CheckupReport run_checkup(const RunContext& context, CheckupTime now);

}  // namespace sorvane
