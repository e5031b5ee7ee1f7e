/*
 * Collects facts about the Mac by running small system programs and handing their text to pure
 * parsers, which can be used on their own. probe_machine stores each answer independently, so one
 * missing value leaves the other fields unaffected, except that the ram text needs ram_bytes.
 */
#include "doctor/machine.hpp"

#include <fmt/format.h>

#include <cmath>

#include "doctor/probe.hpp"
#include "foundation/run_context.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// The text after the first `marker`, up to its next occurrence (or the end).
std::optional<std::string_view> second_piece(std::string_view text, std::string_view marker) {
  size_t first = text.find(marker);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(first + marker.size());
  size_t next = rest.find(marker);
  return next == std::string_view::npos ? rest : rest.substr(0, next);
}

uint64_t whole_bytes(double value) {
  // Converting a double outside the range of uint64_t is undefined, so both ends are clamped
  // first. The upper bound is 2^64, because UINT64_MAX itself has no exact double.
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

}  // namespace

std::optional<uint64_t> parse_boot_time(std::string_view text) {
  // "usec =" also contains the marker, so "{ sec = 1714550000, usec = 0 }" gives the piece "
  // 1714550000, u". Cutting at the comma and trimming leaves the number.
  auto piece = second_piece(text, "sec =");
  if (!piece) return std::nullopt;
  std::string_view number = piece->substr(0, piece->find(','));
  return parse_unsigned(trim_ascii(number));
}

uint64_t uptime_days(uint64_t boot_seconds, int64_t now_seconds) {
  // The negative test must come first: cast to unsigned, a negative time would look huge. A
  // difference of 200000 seconds gives 2 days.
  if (now_seconds < 0 || boot_seconds > static_cast<uint64_t>(now_seconds)) return 0;
  return (static_cast<uint64_t>(now_seconds) - boot_seconds) / 86400;
}

std::optional<uint64_t> parse_swap_used(std::string_view text) {
  auto piece = second_piece(text, "used =");
  if (!piece) return std::nullopt;
  auto words = split_unicode_space(*piece);
  if (words.empty()) return std::nullopt;
  // In "used = 1024.00M  free = ..." this is "1024.00M": the last character picks the unit and the
  // rest is the amount, giving 1024 * 1048576 = 1073741824 bytes. An amount without G, M or K is
  // refused rather than guessed.
  std::string_view word = words.front();
  double unit;
  switch (word.back()) {
    case 'G':
      unit = 1073741824.0;
      break;
    case 'M':
      unit = 1048576.0;
      break;
    case 'K':
      unit = 1024.0;
      break;
    default:
      return std::nullopt;
  }
  auto amount = parse_decimal(word.substr(0, word.size() - 1));
  if (!amount) return std::nullopt;
  return whole_bytes(*amount * unit);
}

std::optional<bool> parse_low_power_mode(std::string_view output) {
  size_t start = 0;
  // After a final newline start equals the size, which is still valid for substr and gives one
  // empty line.
  while (start <= output.size()) {
    size_t nl = output.find('\n', start);
    std::string_view line =
        output.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    auto words = split_unicode_space(line);
    if (words.size() >= 2 && words[0] == "lowpowermode") return words[1] == "1";
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

MachineInfo probe_machine(const RunContext& context, int64_t now_seconds) {
  MachineInfo m;
  if (auto text = sysctl_value(context, "hw.memsize")) m.ram_bytes = parse_unsigned(*text);
  m.model = sysctl_value(context, "hw.model");
  m.chip = sysctl_value(context, "machdep.cpu.brand_string");
  // The field has three outcomes: it stays unset when neither key answers, so a failing sysctl is
  // not reported as an Intel Mac.
  if (auto arm = sysctl_value(context, "hw.optional.arm64")) {
    m.apple_silicon = *arm == "1";
  } else if (sysctl_value(context, "hw.model")) {
    m.apple_silicon = false;  // Intel Macs have no such key, but sysctl itself answers
  }
  // The shift divides by 2^30 and drops the remainder: 17179869184 bytes give "16 GB".
  if (m.ram_bytes) m.ram = fmt::format("{} GB", *m.ram_bytes >> 30);
  if (auto out = program_stdout(context, "sw_vers", {"-productVersion"})) {
    std::string_view v = trim_ascii(*out);
    if (!v.empty()) m.macos = std::string(v);
  }
  if (auto text = sysctl_value(context, "kern.boottime"))
    if (auto boot = parse_boot_time(*text)) m.uptime_days = uptime_days(*boot, now_seconds);
  if (auto text = sysctl_value(context, "vm.swapusage")) m.swap_used_bytes = parse_swap_used(*text);
  if (auto out = program_stdout(context, "pmset", {"-g"}))
    m.low_power_mode = parse_low_power_mode(*out);
  return m;
}

}  // namespace sorvane
