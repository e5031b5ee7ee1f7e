#pragma once

#include <cstdint>
#include <string>

namespace sorvane {

// "{} bytes" below 1000, else one decimal with KB, MB, GB or TB (powers of 1000).
std::string format_size(uint64_t bytes);

}  // namespace sorvane
