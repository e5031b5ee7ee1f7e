#pragma once
// Fixtures shared by the status, catalogs and settings tests: Lightroom's preferences
// as the `defaults` stand-in prints them, a running or closed Lightroom, and `df`.

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sandbox.hpp"

namespace lrkit {

namespace fs = std::filesystem;

inline std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// The property list `defaults export` prints for Lightroom's domain.
inline std::string prefs_plist(const std::optional<std::string>& watched,
                               const std::optional<std::string>& catalog,
                               const std::vector<std::string>& recent = {}) {
  std::string body;
  if (watched)
    body +=
        "<key>AgAutoImport_WatchedFolder_Path</key><string>" + xml_escape(*watched) + "</string>\n";
  if (catalog) body += "<key>libraryToLoad20</key><string>" + xml_escape(*catalog) + "</string>\n";
  if (!recent.empty()) {
    std::string list = "recentLibraries20 = {\n";
    for (const std::string& r : recent) list += "\t\"" + r + "\",\n";
    list += "}\n";
    body += "<key>recentLibraries20</key><string>" + xml_escape(list) + "</string>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
         "</dict>\n</plist>\n";
}

// Every later fixture of `defaults` replaces the earlier ones, so each test states
// both answers it needs: the Lightroom domain and Image Capture's disableHotPlug.
inline void set_defaults(const testkit::Sandbox& box, const std::optional<std::string>& plist,
                         const std::optional<std::string>& hot_plug = std::nullopt) {
  nlohmann::json rules = nlohmann::json::array();
  if (plist)
    rules.push_back(
        {{"args", {"export", "com.adobe.LightroomClassicCC7", "-"}}, {"stdout", *plist}});
  if (hot_plug)
    rules.push_back({{"args", {"-currentHost", "read", "com.apple.ImageCapture", "disableHotPlug"}},
                     {"stdout", *hot_plug}});
  box.set_fixture("defaults", rules);
}

inline void set_lightroom_running(const testkit::Sandbox& box, bool running) {
  box.set_fixture("pgrep",
                  nlohmann::json::array({{{"args", {"-f", "**"}}, {"exit", running ? 0 : 1}}}));
}

// `df -Pk` answering `available_kib` for every path.
inline void set_free_kib(const testkit::Sandbox& box, uint64_t available_kib) {
  std::string out =
      "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/disk3s1 "
      "976490576 500000000 " +
      std::to_string(available_kib) + " 50% /\n";
  box.set_fixture("df", nlohmann::json::array({{{"args", {"-Pk", "**"}}, {"stdout", out}}}));
}

// The activity log's messages of one level, in order.
inline std::vector<std::string> log_messages(const testkit::Sandbox& box,
                                             const std::string& level) {
  std::vector<std::string> out;
  std::ifstream in(box.log_file());
  const std::string tag = "[" + level + "] [0.2.0] ";
  for (std::string line; std::getline(in, line);)
    if (size_t at = line.find(tag); at != std::string::npos)
      out.push_back(line.substr(at + tag.size()));
  return out;
}

}  // namespace lrkit
