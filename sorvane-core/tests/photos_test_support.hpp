#pragma once
// Shared by the Photos, export and metadata tests: system services whose programs are
// answered by the test (or passed to the real host), inside a sandbox folder.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/run_context.hpp"
#include "foundation/system_services.hpp"
#include "sandbox.hpp"
#include "sandbox_context.hpp"
#include "send/photos.hpp"

namespace sorvane::phototesting {

class ScriptedSystem final : public SystemServices {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
  };
  using Answer = std::function<CommandOutput(const std::string&, const std::vector<std::string>&)>;

  std::vector<Call> calls;
  Answer answer;  // unset: every program exits 1

  CommandOutput run(const std::string& program, const std::vector<std::string>& args) override {
    calls.push_back({program, args});
    if (answer) return answer(program, args);
    CommandOutput out;
    out.code = 1;
    return out;
  }
  uint64_t free_space(const fs::path&) override { return uint64_t{1} << 50; }
};

inline CommandOutput output(int code, std::string out = "", std::string err = "") {
  CommandOutput o;
  o.code = code;
  o.stdout_text = std::move(out);
  o.stderr_text = std::move(err);
  return o;
}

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
