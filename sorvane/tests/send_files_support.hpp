#pragma once
// Shared by the send-files end-to-end tests: a sandbox where Lightroom Classic watches
// a folder, is not running, and the drive has plenty of free space.

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lightroom_kit.hpp"
#include "sandbox.hpp"

namespace sendtest {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // relative path -> content

inline constexpr uint64_t kPlentyKb = 1000000000000ULL;  // about 1 PB
inline constexpr const char* kHowTo =
    "In Lightroom Classic choose File > Auto Import > Auto Import Settings. Click Choose next "
    "to Watched Folder and pick an empty folder (for example a new folder Pictures > Lightroom "
    "Auto Import). Pick the destination and import options, then turn on File > Auto Import > "
    "Enable Auto Import.";
inline constexpr const char* kClosed =
    " Lightroom isn't open right now: the photos are waiting safely and come in when you open it.";

inline std::string df_output(uint64_t available_kb) {
  return "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/disk3s1 971350180 0 " +
         std::to_string(available_kb) + " 1% /\n";
}

// Lightroom's preferences: its watched folder and the catalog it opens next (either absent).
inline void set_lightroom(const testkit::Sandbox& sb, const std::optional<fs::path>& watched,
                          const std::optional<fs::path>& catalog) {
  auto text = [](const std::optional<fs::path>& p) {
    return p ? std::optional<std::string>(p->string()) : std::nullopt;
  };
  lrkit::set_defaults(sb, lrkit::prefs_plist(text(watched), text(catalog)));
}

inline void set_free_kb(const testkit::Sandbox& sb, uint64_t kb) { lrkit::set_free_kib(sb, kb); }

// Lightroom Classic is not running, Lightroom watches `watched`, the catalog is Travel
// (its file need not exist), and the drive has plenty of room.
inline void standard_setup(const testkit::Sandbox& sb, const fs::path& watched) {
  set_lightroom(sb, watched, sb.root() / "Pictures/Travel.lrcat");
  lrkit::set_lightroom_running(sb, false);
  set_free_kb(sb, kPlentyKb);
}

inline void write_settings(const testkit::Sandbox& sb, const nlohmann::ordered_json& members) {
  sb.write_file(sb.support_dir() / "settings.json", members.dump(2));
}

using testkit::read_all;

// Every regular file below `folder` by relative path, with its content.
inline Files tree(const fs::path& folder) {
  Files files;
  if (!fs::exists(folder)) return files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = read_all(e.path());
  }
  return files;
}

inline Files write_tree(const testkit::Sandbox& sb, const fs::path& folder, const Files& files) {
  for (const auto& [name, content] : files) sb.write_file(folder / name, content);
  return files;
}

// Subfolders of the staging folder (work folders left behind).
inline std::vector<fs::path> staging_subfolders(const testkit::Sandbox& sb) {
  std::vector<fs::path> out;
  const fs::path staging = sb.support_dir() / "staging";
  if (!fs::exists(staging)) return out;
  for (const auto& e : fs::directory_iterator(staging))
    if (e.is_directory()) out.push_back(e.path());
  return out;
}

// The activity-log messages of one level.
inline std::vector<std::string> log_messages(const testkit::Sandbox& sb, const std::string& level) {
  return lrkit::log_messages(sb, level);
}

struct Progress {
  uint64_t done;
  uint64_t total;
  std::string message;
  bool operator==(const Progress&) const = default;
};

// The "copy" progress events on standard error, in order.
inline std::vector<Progress> progress_events(const std::string& err) {
  std::vector<Progress> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("{\"done\"")) continue;
    auto j = nlohmann::json::parse(line);
    if (j.at("event") != "progress" || j.at("phase") != "copy") continue;
    out.push_back({j.at("done").get<uint64_t>(), j.at("total").get<uint64_t>(),
                   j.at("message").get<std::string>()});
  }
  return out;
}

inline std::vector<std::string> texts(const nlohmann::ordered_json& array) {
  std::vector<std::string> out;
  for (const auto& v : array) out.push_back(v.get<std::string>());
  return out;
}

inline std::string low_space_sentence(const fs::path& watched, const std::string& needed,
                                      const std::string& free) {
  return "There isn't enough free space on the drive holding " + watched.string() +
         ". Needed: about " + needed + " plus a 10.7 GB safety reserve. Free: " + free +
         ". Nothing more was copied; free up space and try again.";
}

// Permissions do not stop root: as root, the runs that must meet them are made through
// setpriv as "nobody".
inline constexpr const char* kSetpriv = "/usr/bin/setpriv";
inline constexpr uid_t kNobody = 65534;

// Gives the sandbox, as it is now, to the user run_as_user runs as. False when there is
// no way to run as an ordinary user here (root without setpriv).
inline bool hand_to_user(const testkit::Sandbox& sb) {
  if (::geteuid() != 0) return true;
  if (::access(kSetpriv, X_OK) != 0) return false;
  for (const auto& e : fs::recursive_directory_iterator(sb.root()))
    if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return false;
  return ::chown(sb.root().c_str(), kNobody, kNobody) == 0;
}

// Runs the helper as an ordinary user, once hand_to_user has given it the sandbox.
inline testkit::RunResult run_as_user(const testkit::Sandbox& sb, std::vector<std::string> args) {
  if (::geteuid() != 0) return sb.run(args);
  const std::string id = std::to_string(kNobody);
  args.insert(args.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                             testkit::sorvane_binary().string()});
  return sb.run_program(kSetpriv, args);
}

}  // namespace sendtest
