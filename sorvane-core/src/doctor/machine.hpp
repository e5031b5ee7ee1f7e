#pragma once
// Facts about the Mac itself, from sysctl, sw_vers and pmset. Each reader gives
// nothing when its program failed or printed something it does not recognise.

#include <cstdint>
#include <optional>
#include <string_view>

#include "doctor/report.hpp"

namespace sorvane {

struct RunContext;

// Memory, model, chip, Apple silicon, the ram text, macOS version, uptime, swap and Low
// Power Mode, asked in that order. `now_seconds` is the run's one instant. Never fails.
MachineInfo probe_machine(const RunContext& context, int64_t now_seconds);

// "{ sec = 1714550000, usec = 0 } Wed May  1 ..." gives 1714550000.
std::optional<uint64_t> parse_boot_time(std::string_view sysctl_text);
// Whole days from boot to now; 0 when the boot time is later than now.
uint64_t uptime_days(uint64_t boot_seconds, int64_t now_seconds);
// The "used = 1024.00M" amount of `sysctl -n vm.swapusage`, in bytes.
std::optional<uint64_t> parse_swap_used(std::string_view sysctl_text);
// The first "lowpowermode <word>" line of `pmset -g`: true for "1", false for any other word.
std::optional<bool> parse_low_power_mode(std::string_view pmset_output);

}  // namespace sorvane
