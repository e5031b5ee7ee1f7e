// df's output is outside input: any bytes must give a number or the one failure.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/error.hpp"
#include "foundation/system_services.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    (void)sorvane::parse_df_output(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const sorvane::Error&) {
  }
  return 0;
}
