/*
 * Answers program runs and free-space queries from data a test sets beforehand, and keeps a log of
 * both. A run is logged first, then matched as one joined line against the script; without a match
 * it falls to the callback, then to an error or the default output. The query methods read that
 * log back, so calls that ended in an exception appear there too.
 */
#include "scripted_system.hpp"

#include <algorithm>
#include <cerrno>

#include "foundation/error.hpp"

namespace testkit {

std::string ScriptedSystem::Call::line() const {
  std::string out = program;
  for (const std::string& a : args) out += " " + a;
  return out;
}

std::vector<std::string> ScriptedSystem::Call::argv() const {
  std::vector<std::string> out{program};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

void ScriptedSystem::answer(const std::string& pattern, sorvane::CommandOutput out) {
  // Replacing in place keeps one entry per pattern, so two wildcards that match the same line
  // always differ in length.
  for (auto& [p, o] : script_) {
    if (p == pattern) {
      o = std::move(out);
      return;
    }
  }
  script_.emplace_back(pattern, std::move(out));
}

void ScriptedSystem::answer(const std::string& pattern, std::string out, int32_t code) {
  answer(pattern, output(code, std::move(out)));
}

namespace {

bool is_wildcard(const std::string& pattern) { return pattern == "*" || pattern.ends_with(" *"); }

}  // namespace

sorvane::CommandOutput ScriptedSystem::run(const std::string& program,
                                           const std::vector<std::string>& args) {
  calls.push_back({program, args});
  const std::string line = calls.back().line();
  const sorvane::CommandOutput* best = nullptr;
  size_t best_length = 0;
  for (const auto& [pattern, out] : script_) {
    if (!is_wildcard(pattern)) {
      // An exact match returns at once, even after a wildcard has matched; wildcards must wait for
      // the whole loop.
      if (pattern == line) return out;
      continue;
    }
    // "a b *" matches "a b" followed by anything, and "a b" itself.
    const std::string stem = pattern.substr(0, pattern.size() - 1);
    // The stem keeps its trailing space: "df *" gives "df ", which matches "df -Pk" and plain "df"
    // but not "dfx".
    const bool matches = line.starts_with(stem) || line + " " == stem || stem.empty();
    if (matches && (!best || stem.size() > best_length)) {
      best = &out;
      best_length = stem.size();
    }
  }
  if (best) return *best;
  if (respond) return respond(program, args);
  if (missing_programs) throw sorvane::Error::from_errno(ENOENT, "Couldn't start " + program);
  return unanswered;
}

uint64_t ScriptedSystem::free_space(const std::filesystem::path& path) {
  free_space_paths.push_back(path);
  if (free_space_failure) throw sorvane::Error(*free_space_failure);
  if (free_answers.empty()) throw sorvane::Error("no free space scripted");
  // The path is already recorded, so the count is at least 1: with two answers, calls 1, 2 and 3
  // read indexes 0, 1 and 1. Calls that threw also count.
  const size_t i = std::min(free_space_paths.size(), free_answers.size()) - 1;
  return free_answers[i];
}

std::vector<std::string> ScriptedSystem::call_lines() const {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.line());
  return out;
}

std::vector<std::vector<std::string>> ScriptedSystem::args_of(const std::string& program) const {
  std::vector<std::vector<std::string>> out;
  for (const Call& c : calls) {
    if (c.program == program) out.push_back(c.args);
  }
  return out;
}

std::vector<std::string> ScriptedSystem::last_args(const std::string& program) const {
  const auto all = args_of(program);
  // A last call without arguments gives the same empty result as no call.
  return all.empty() ? std::vector<std::string>{} : all.back();
}

sorvane::CommandOutput output(int32_t code, std::string out, std::string err) {
  sorvane::CommandOutput o;
  o.code = code;
  o.stdout_text = std::move(out);
  o.stderr_text = std::move(err);
  return o;
}

}  // namespace testkit
