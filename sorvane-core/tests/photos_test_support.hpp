#pragma once
// Shared by the Photos, export and metadata tests: a run context inside a sandbox folder
// around the test kit's scripted system services.

#include <memory>
#include <string>
#include <vector>

#include "foundation/run_context.hpp"
#include "sandbox.hpp"
#include "sandbox_context.hpp"
#include "scripted_system.hpp"
#include "send/photos.hpp"

namespace sorvane::phototesting {

using testkit::output;
using testkit::ScriptedSystem;

inline RunContext scripted_context(const testkit::Sandbox& sandbox,
                                   std::shared_ptr<ScriptedSystem> system) {
  RunContext ctx = testkit::sandbox_context(sandbox);
  ctx.perl = "/usr/bin/perl";
  ctx.system = std::move(system);
  return ctx;
}

inline PhotoItem photo(std::string id, std::string filename) {
  PhotoItem p;
  p.id = std::move(id);
  p.filename = std::move(filename);
  return p;
}

}  // namespace sorvane::phototesting
