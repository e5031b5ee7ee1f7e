// Runs the Camera Raw cache probe once, as the checkup does: the preferences file and the
// cache folder come from VEK_ACR_PREFS and VEK_ACR_CACHE. Prints the bytes it counted.
#include <cstdio>

#include "doctor/acr_cache.hpp"
#include "foundation/run_context.hpp"

int main() {
  const sorvane::RunContext ctx = sorvane::RunContext::from_environment();
  const sorvane::CameraRawCache cache = sorvane::read_acr_cache_prefs(ctx);
  std::printf("%llu\n", static_cast<unsigned long long>(cache.used_bytes));
  return 0;
}
