#pragma once
// A run context for tests that call the library directly inside a sandbox.

#include "foundation/run_context.hpp"
#include "sandbox.hpp"

namespace testkit {

// Home, support folder, activity log and volumes folder are the sandbox's; every other
// field keeps its default (no system services: a test sets `system` when it needs them).
inline sorvane::RunContext sandbox_context(const Sandbox& box) {
  sorvane::RunContext ctx;
  ctx.home = box.home();
  ctx.support_dir = box.support_dir();
  ctx.log_file = box.log_file();
  ctx.volumes_root = box.volumes_root();
  return ctx;
}

}  // namespace testkit
