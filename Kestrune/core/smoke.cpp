#include "core/smoke.hpp"

#include "core/app_model.hpp"

namespace Smoke {
bool requested() { return qEnvironmentVariable("VEK_SMOKE_TEST") == QLatin1String("1"); }
QString line(const AppModel&) { return QString(); }
void start(AppModel&, std::function<void()> quit) {
  if (quit) quit();
}
}  // namespace Smoke
