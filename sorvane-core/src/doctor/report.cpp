/*
 * Turns a finished checkup or fix result into JSON, and a checkup into terminal text as well.
 * checkup_report_json assembles the document from one helper per record, and the order of the
 * assignments is the order of the printed keys. Absent values and non-finite numbers become null,
 * so a key stays present whatever was found out. The report's paths pass through strict_path,
 * whose exception abandons the whole document, while fix_result_json uses the lenient path_text.
 */
#include "doctor/report.hpp"

#include <fmt/format.h>

#include <cmath>

#include "foundation/error.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// Keeps "unknown" apart from false, 0 or an empty text: an empty optional prints as null, a
// present value as itself.
template <typename T>
ordered_json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

// JSON has no notation for infinity or NaN, so they are turned into null here.
ordered_json number_json(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// Optional fractions belong here rather than in optional_json, which would pass a non-finite value
// on unchecked.
ordered_json number_json(const std::optional<double>& value) {
  if (!value) return nullptr;
  return number_json(*value);
}

// Paths are the one part of the report that can hold bytes a JSON string cannot carry;
// replacing them would print a path that does not exist, so printing stops instead.
std::string strict_path(const fs::path& path) {
  if (!is_valid_utf8(path.native()))
    throw Error("path contains invalid UTF-8 characters: " + path_text(path));
  return path.native();
}

ordered_json strict_path_json(const std::optional<fs::path>& path) {
  if (!path) return nullptr;
  return strict_path(*path);
}

// Every field is optional, so a machine about which nothing could be learned still yields all nine
// keys, each null.
ordered_json machine_json(const MachineInfo& m) {
  ordered_json j = ordered_json::object();
  j["model"] = optional_json(m.model);
  j["chip"] = optional_json(m.chip);
  j["apple_silicon"] = optional_json(m.apple_silicon);
  j["ram_bytes"] = optional_json(m.ram_bytes);
  j["ram"] = optional_json(m.ram);
  j["macos"] = optional_json(m.macos);
  j["uptime_days"] = optional_json(m.uptime_days);
  j["swap_used_bytes"] = optional_json(m.swap_used_bytes);
  j["low_power_mode"] = optional_json(m.low_power_mode);
  return j;
}

ordered_json lightroom_json(const LightroomInfo& l) {
  ordered_json j = ordered_json::object();
  j["installed"] = l.installed;
  // Written whether or not the application is installed; "installed" tells the reader if anything
  // was found there.
  j["app_path"] = strict_path(l.app_path);
  j["version"] = optional_json(l.version);
  j["minimum_macos"] = optional_json(l.minimum_macos);
  // Starting from an explicit array makes an empty list print as [] instead of leaving the key
  // without one. The other lists here follow the same rule.
  j["architectures"] = ordered_json::array();
  for (const auto& a : l.architectures) j["architectures"].push_back(a);
  j["running"] = l.running;
  j["running_under_rosetta"] = optional_json(l.running_under_rosetta);
  j["memory_bytes"] = optional_json(l.memory_bytes);
  j["prefs_found"] = l.prefs_found;
  j["gpu_setting"] = optional_json(l.gpu_setting);
  j["standard_preview_size"] = optional_json(l.standard_preview_size);
  j["discard_1to1_previews"] = optional_json(l.discard_1to1_previews);
  return j;
}

ordered_json catalog_json(const CatalogInfo& c) {
  ordered_json j = ordered_json::object();
  if (c.catalog) {
    // Called only for its exception; the returned text is dropped, because catalog_ref_json writes
    // the path itself.
    strict_path(c.catalog->path);
    j["catalog"] = catalog_ref_json(*c.catalog);
  } else {
    j["catalog"] = nullptr;
  }
  j["size_bytes"] = optional_json(c.size_bytes);
  j["previews_bytes"] = optional_json(c.previews_bytes);
  j["smart_previews_bytes"] = optional_json(c.smart_previews_bytes);
  j["lock_file"] = strict_path_json(c.lock_file);
  j["wal_file"] = strict_path_json(c.wal_file);
  j["cloud"] = optional_json(c.cloud);
  return j;
}

ordered_json cache_json(const CameraRawCache& c) {
  ordered_json j = ordered_json::object();
  j["prefs_found"] = c.prefs_found;
  j["path"] = strict_path(c.path);
  // An infinite or NaN limit prints as null, just like a missing one, so a reader of the JSON
  // cannot tell the two apart.
  j["max_gb"] = number_json(c.max_gb);
  j["used_bytes"] = c.used_bytes;
  return j;
}

ordered_json volume_json(const VolumeInfo& v) {
  ordered_json j = ordered_json::object();
  j["label"] = v.label;
  j["path"] = strict_path(v.path);
  j["mount"] = optional_json(v.mount);
  j["free_bytes"] = optional_json(v.free_bytes);
  j["total_bytes"] = optional_json(v.total_bytes);
  j["free"] = optional_json(v.free);
  j["free_pct"] = number_json(v.free_pct);
  j["internal"] = optional_json(v.internal);
  j["solid_state"] = optional_json(v.solid_state);
  j["protocol"] = optional_json(v.protocol);
  j["filesystem"] = optional_json(v.filesystem);
  j["network"] = v.network;
  return j;
}

ordered_json process_json(const AdobeProcess& p) {
  ordered_json j = ordered_json::object();
  j["name"] = p.name;
  j["pid"] = p.pid;
  j["cpu_pct"] = number_json(p.cpu_pct);
  j["memory_bytes"] = p.memory_bytes;
  return j;
}

ordered_json crashes_json(const CrashSummary& c) {
  ordered_json j = ordered_json::object();
  j["days"] = c.days;
  j["lightroom"] = c.lightroom;
  j["lightroom_hangs"] = c.lightroom_hangs;
  j["other_adobe"] = c.other_adobe;
  j["out_of_memory"] = c.out_of_memory;
  j["by_app"] = ordered_json::array();
  for (const auto& a : c.by_app) {
    ordered_json e = ordered_json::object();
    e["name"] = a.name;
    e["crashes"] = a.crashes;
    e["hangs"] = a.hangs;
    j["by_app"].push_back(std::move(e));
  }
  return j;
}

ordered_json finding_json(const Finding& f) {
  ordered_json j = ordered_json::object();
  j["id"] = f.id;
  j["level"] = f.level;
  j["title"] = f.title;
  j["detail"] = f.detail;
  // Advice in words, null when there is none. It is independent of "actions", which may be empty
  // while a fix text is present, or the reverse.
  j["fix"] = optional_json(f.fix);
  j["actions"] = ordered_json::array();
  for (const auto& a : f.actions) {
    ordered_json e = ordered_json::object();
    e["id"] = a.id;
    e["label"] = a.label;
    e["kind"] = a.kind;
    e["confirm"] = optional_json(a.confirm);
    e["needs_lightroom_closed"] = a.needs_lightroom_closed;
    j["actions"].push_back(std::move(e));
  }
  return j;
}

ordered_json tip_json(const Tip& t) {
  ordered_json j = ordered_json::object();
  j["id"] = t.id;
  j["title"] = t.title;
  j["detail"] = t.detail;
  j["relevant"] = t.relevant;
  return j;
}

}  // namespace

// Builds into a local value, so when a bad path throws halfway the caller receives no partial
// document. Renaming or reordering a key here changes the output that readers of the JSON see.
ordered_json checkup_report_json(const CheckupReport& r) {
  ordered_json j = ordered_json::object();
  j["app"] = r.app;
  j["version"] = r.version;
  j["checked_at"] = r.checked_at;
  ordered_json summary = ordered_json::object();
  summary["problems"] = r.summary.problems;
  summary["warnings"] = r.summary.warnings;
  summary["headline"] = r.summary.headline;
  // The sub-object is finished before it is moved in; "summary" must not be written to after this
  // line.
  j["summary"] = std::move(summary);
  j["machine"] = machine_json(r.machine);
  j["lightroom"] = lightroom_json(r.lightroom);
  j["catalog"] = catalog_json(r.catalog);
  j["camera_raw_cache"] = cache_json(r.camera_raw_cache);
  j["volumes"] = ordered_json::array();
  for (const auto& v : r.volumes) j["volumes"].push_back(volume_json(v));
  j["adobe_processes"] = ordered_json::array();
  for (const auto& p : r.adobe_processes) j["adobe_processes"].push_back(process_json(p));
  j["crashes"] = crashes_json(r.crashes);
  j["findings"] = ordered_json::array();
  for (const auto& f : r.findings) j["findings"].push_back(finding_json(f));
  j["tips"] = ordered_json::array();
  for (const auto& t : r.tips) j["tips"].push_back(tip_json(t));
  j["privacy"] = r.privacy;
  return j;
}

// The comparison is exact, so "Problem" with a capital gives "[ok]". Every marker is four
// characters wide, which the text layout counts on.
std::string_view level_marker(std::string_view level) {
  if (level == "problem") return "[!!]";
  if (level == "warning") return "[! ]";
  if (level == "info") return "[i ]";
  return "[ok]";
}

// Each block opens with its own line breaks instead of closing with one, which is why blocks can
// be left out freely and the text ends without a line feed.
std::string checkup_report_text(const CheckupReport& r) {
  std::string out = fmt::format("Lightroom checkup ({})\n{}\n", r.checked_at, r.summary.headline);
  for (const auto& f : r.findings) {
    // The marker's four characters and one space put the title in column six, and the five spaces
    // before the detail line it up below. A warning titled "Low space" begins "[! ] Low space".
    out += fmt::format("\n{} {}\n     {}", level_marker(f.level), f.title, f.detail);
    if (f.fix) out += fmt::format("\n     Fix: {}", *f.fix);
    for (const auto& a : f.actions)
      out += fmt::format("\n     ({}: {} doctor --fix {})", a.label, "sorvane", a.id);
  }
  // Looks through the tips before printing, so that the heading never appears above an empty list.
  // The JSON form keeps the irrelevant tips too, with their flag.
  bool any_relevant = false;
  for (const auto& t : r.tips) any_relevant = any_relevant || t.relevant;
  if (any_relevant) {
    out += "\n\nTips for big sessions:";
    for (const auto& t : r.tips)
      if (t.relevant) out += fmt::format("\n  - {}", fmt::format("{}: {}", t.title, t.detail));
  }
  out += fmt::format("\n\n{}", r.privacy);
  return out;
}

ordered_json fix_result_json(const FixResult& result) {
  ordered_json j = ordered_json::object();
  j["ok"] = result.ok;
  j["action"] = result.action;
  j["message"] = result.message;
  j["trashed"] = ordered_json::array();
  // strict_path would throw here and hide the outcome of a fix that has already been carried out.
  for (const auto& p : result.trashed) j["trashed"].push_back(path_text(p));
  return j;
}

}  // namespace sorvane
