#pragma once
// Shared by the checkup's unit tests: system services that answer from a script of
// "program arg arg" lines and record every call, and a run context around them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/run_context.hpp"
#include "foundation/system_services.hpp"

namespace sorvane::testing {

class ScriptedSystem final : public SystemServices {
 public:
  // Calls without an answer exit 1, or cannot start at all when `missing_programs`.
  std::map<std::string, CommandOutput> answers;
  bool missing_programs = false;
  std::vector<std::string> calls;

  void answer(const std::string& call, std::string out, int32_t code = 0) {
    answers[call] = CommandOutput{std::move(out), "", code};
  }

  CommandOutput run(const std::string& program, const std::vector<std::string>& args) override {
    std::string call = program;
    for (const auto& a : args) call += " " + a;
    calls.push_back(call);
    if (auto it = answers.find(call); it != answers.end()) return it->second;
    if (missing_programs) throw Error::from_errno(2, "Couldn't start " + program);
    return CommandOutput{"", "no answer", 1};
  }
  uint64_t free_space(const fs::path&) override { throw Error("not used by the checkup"); }
};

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
