#pragma once
// Shared by the checkup's unit tests: a run context around the test kit's scripted system
// services.

#include <memory>

#include "foundation/run_context.hpp"
#include "scripted_system.hpp"

namespace sorvane::testing {

using testkit::ScriptedSystem;

inline RunContext scripted_context(std::shared_ptr<ScriptedSystem> system) {
  RunContext ctx;
  ctx.home = "/Users/me";
  ctx.lr_domain = "com.adobe.LightroomClassicCC7";
  ctx.lr_app = "Adobe Lightroom Classic";
  ctx.finder_domain = "com.apple.finder";
  ctx.system = std::move(system);
  return ctx;
}

}  // namespace sorvane::testing
