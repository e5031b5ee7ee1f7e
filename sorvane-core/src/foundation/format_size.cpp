#include "foundation/format_size.hpp"

#include <fmt/format.h>

namespace sorvane {

std::string format_size(uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // The unit is chosen before rounding, so 999999 bytes reads "1000.0 KB".
  while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace sorvane
