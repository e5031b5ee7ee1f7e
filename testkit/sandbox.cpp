#include "sandbox.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "foundation/system_services.hpp"

namespace testkit {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("sandbox: " + what); }

// Variables passed through from the test's own environment: the sanitizers' settings,
// so that a sanitizer build of the helper reports the same way as the test.
const char* const kPassThrough[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

fs::path make_root() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sorvane-sandbox-XXXXXX";
  if (!::mkdtemp(pattern.data())) fail("mkdtemp " + pattern + ": " + std::strerror(errno));
  // Canonical, so that paths the helper reports compare equal to ours.
  return fs::canonical(pattern);
}

// Tests may leave folders without permissions behind; give them back so removal works.
void make_removable(const fs::path& root) {
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
}

// The first executable file named `program` in the PATH of `env`.
std::string find_on_path(const std::string& program,
                         const std::map<std::string, std::optional<std::string>>& env) {
  if (program.find('/') != std::string::npos) return program;
  auto it = env.find("PATH");
  if (it == env.end() || !it->second) return program;
  std::stringstream dirs(*it->second);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // Not found: a name that cannot resolve, so the start fails the way a missing program does.
  return "/nonexistent-on-sandbox-path/" + program;
}

}  // namespace

nlohmann::ordered_json RunResult::doc() const { return nlohmann::ordered_json::parse(out); }

fs::path sorvane_binary() { return SORVANE_BIN; }
fs::path standins_dir() { return TESTKIT_BIN_DIR; }

Sandbox::Sandbox() : root_(make_root()) {
  const fs::path h = home();
  fs::create_directories(h);
  fs::create_directories(volumes_root());
  fs::create_directories(fixtures_dir());

  for (const char* name : kPassThrough) {
    if (const char* v = std::getenv(name)) env_[name] = v;
  }
  env_["HOME"] = h.string();
  env_["PATH"] = standins_dir().string();
  env_["TZ"] = "UTC";
  env_["LANG"] = "C.UTF-8";
  env_["KIT_LOG"] = (root_ / "kit.log").string();
  env_["KIT_FIXTURES"] = fixtures_dir().string();

  env_["VEK_SUPPORT_DIR"] = support_dir().string();
  env_["VEK_LOG_FILE"] = log_file().string();
  env_["VEK_VOLUMES_ROOT"] = volumes_root().string();
  env_["VEK_LR_APP_PATH"] =
      (root_ / "Applications/Adobe Lightroom Classic/Adobe Lightroom Classic.app").string();
  env_["VEK_ACR_PREFS"] =
      (h / "Library/Application Support/Adobe/CameraRaw/Defaults/Preferences.xmp").string();
  env_["VEK_ACR_CACHE"] = (h / "Library/Caches/Adobe Camera Raw 2").string();
  env_["VEK_DIAG_DIRS"] = (h / "Library/Logs/DiagnosticReports").string() + ":" +
                          (root_ / "Library/Logs/DiagnosticReports").string();
  // The preference domains are names, not places: the built-in ones, spelled out so
  // that fixtures of `defaults` can match them and tests can change them.
  env_["VEK_LR_DOMAIN"] = "com.adobe.LightroomClassicCC7";
  env_["VEK_IC_DOMAIN"] = "com.apple.ImageCapture";
  env_["VEK_LR_APP"] = "Adobe Lightroom Classic";
  env_["VEK_FINDER_DOMAIN"] = "com.apple.finder";
  // VEK_EXIFTOOL stays unset: the helper then searches beside its executable in the
  // build tree and finds none. use_real_exiftool() opts a test into the real one.
}

Sandbox::~Sandbox() {
  std::error_code ec;
  fs::remove_all(root_, ec);
  if (ec) {
    make_removable(root_);
    fs::remove_all(root_, ec);
  }
}

fs::path Sandbox::support_dir() const {
  return home() / "Library/Application Support/Sorvane";
}
fs::path Sandbox::log_file() const { return home() / "Library/Logs/Sorvane.log"; }
fs::path Sandbox::volumes_root() const { return root_ / "Volumes"; }

void Sandbox::use_real_exiftool() { env_["VEK_EXIFTOOL"] = "/usr/bin/exiftool"; }

void Sandbox::stop_at(const std::string& rules) {
  if (rules.empty()) {
    env_.erase("LD_PRELOAD");
    env_.erase("KIT_STOP_AT");
    return;
  }
  env_["LD_PRELOAD"] = KIT_STOP_AT_LIB;
  env_["KIT_STOP_AT"] = rules;
  // The shim loads ahead of the sanitizers' runtime, which would refuse to start then.
  std::string asan = env_.count("ASAN_OPTIONS") && env_["ASAN_OPTIONS"] ? *env_["ASAN_OPTIONS"] : "";
  if (asan.find("verify_asan_link_order") == std::string::npos)
    env_["ASAN_OPTIONS"] = asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0";
}

RunResult Sandbox::run(const std::vector<std::string>& args) const {
  return run_program(sorvane_binary().string(), args);
}

RunResult Sandbox::run_program(const std::string& program,
                               const std::vector<std::string>& args) const {
  std::vector<std::string> environment;
  for (const auto& [name, value] : env_) {
    if (value) environment.push_back(name + "=" + *value);
  }
  sorvane::RawCommandOutput raw =
      sorvane::run_capturing(find_on_path(program, env_), args, &environment);
  RunResult result;
  result.exit_code = raw.code;
  result.out = std::move(raw.stdout_bytes);
  result.err = std::move(raw.stderr_bytes);
  return result;
}

fs::path Sandbox::write_file(const fs::path& path, const std::string& content) const {
  const fs::path full = path.is_absolute() ? path : root_ / path;
  if (full.has_parent_path()) fs::create_directories(full.parent_path());
  std::ofstream f(full, std::ios::binary | std::ios::trunc);
  f << content;
  f.close();
  if (!f) fail("cannot write " + full.string());
  return full;
}

std::string Sandbox::read_file(const fs::path& path) const {
  const fs::path full = path.is_absolute() ? path : root_ / path;
  std::ifstream f(full, std::ios::binary);
  if (!f) fail("cannot read " + full.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string read_all(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void Sandbox::set_fixture(const std::string& program, const nlohmann::json& rules) const {
  if (!rules.is_array()) fail("fixture of " + program + " must be a JSON array of rules");
  write_file(fixtures_dir() / (program + ".json"), rules.dump(2) + "\n");
}

std::vector<StandinCall> Sandbox::calls(const std::string& program) const {
  std::vector<StandinCall> out;
  std::ifstream f(root_ / "kit.log");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line);
    StandinCall call{j.at("program").get<std::string>(),
                     j.at("args").get<std::vector<std::string>>()};
    if (program.empty() || call.program == program) out.push_back(std::move(call));
  }
  return out;
}

fs::path Sandbox::make_card(const std::string& name) const {
  const fs::path card = volumes_root() / name;
  fs::create_directories(card / "DCIM");
  return card;
}

}  // namespace testkit
