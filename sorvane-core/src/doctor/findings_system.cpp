// Findings on the Camera Raw cache, the Mac, Lightroom Classic itself, Adobe's
// background helpers and the crash reports.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "doctor/findings_rules.hpp"
#include "foundation/format_size.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// Memory is measured in binary units, so that a Mac with 16 GB lands exactly on the 16 * kGiB
// limit. The limit for busy helpers below is decimal.
constexpr uint64_t kGiB = 1ULL << 30;
// Only used in the texts. The real window is kWindowSeconds in crashes.cpp, 2592000 seconds or 30
// * 86400, so both must change together or the findings will name the wrong period.
constexpr uint64_t kCrashDays = 30;
constexpr double kBusyCpuPct = 50.0;
constexpr uint64_t kBusyMemoryBytes = 2'000'000'000ULL;

FindingAction reveal_cache() {
  return reveal_action(fix_name(FixId::RevealAcrCache), "Show cache folder");
}

// One piece of a version as a number, with ASCII space around it ignored. A value above 4294967295
// is turned down rather than cut to 32 bits, where it would pass for a small version.
std::optional<uint32_t> read_piece(std::string_view piece) {
  const std::optional<uint64_t> value = parse_unsigned(trim_ascii(piece));
  if (!value || *value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// Rounds before formatting because the two treat halves differently: std::round takes 2.5 to 3,
// while formatting 2.5 directly would round to the even 2.
std::string whole_percent(double value) { return fmt::format("{:.0f}", std::round(value)); }

// A stored word that isn't known here is shown unchanged, so a new setting still appears in the
// finding.
std::string gpu_word(const std::string& stored) {
  if (stored == "auto") return "Auto";
  if (stored == "custom") return "Custom";
  if (stored == "off" || stored == "none" || stored == "disabled") return "Off";
  return stored;
}

// The separator goes in only once there is text before it, so empty items at the start leave no
// stray separator.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

std::optional<uint32_t> major_version(std::string_view text) {
  // Without a dot, find gives npos and the whole text is read, so "14" and "14.5" both give 14.
  return read_piece(text.substr(0, text.find('.')));
}

std::vector<uint32_t> version_parts(std::string_view text) {
  // Reads up to each dot and then cuts that part off, so the loop ends at the piece without a dot.
  // "13.x.2" gives 13, 0, 2; a closing dot as in "14." gives 14, 0; empty text gives a single 0.
  std::vector<uint32_t> parts;
  while (true) {
    const size_t dot = text.find('.');
    parts.push_back(read_piece(text.substr(0, dot)).value_or(0));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

bool version_older(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // The first differing piece decides, so 13.6 is older than 14.0 whatever follows. When all
  // shared pieces match, the lengths decide: 14.1 is not older than 14, and equal lists are not
  // older either way.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return a.size() < b.size();
}

// Names the programs behind the other_adobe count, in the order given. Programs that only hung are
// left out, as other_adobe counts crashes alone. The "lightroom classic" test has to match the one
// in Scan::count, or the names listed would no longer add up to the number in the title.
std::vector<std::string> crashing_adobe_apps(const std::vector<AppCrashCount>& by_app) {
  std::vector<std::string> out;
  for (const AppCrashCount& app : by_app) {
    if (unicode_lower(app.name).find("lightroom classic") != std::string::npos) continue;
    if (app.crashes > 0) out.push_back(fmt::format("{} ({})", app.name, app.crashes));
  }
  return out;
}

// Adds one finding on the size setting (unknown, small or good) and then, separately, one that
// offers to clear the cache. The size in use is formatted once, as both can show it.
void judge_camera_raw(const CameraRawCache& cache, std::vector<Finding>& out) {
  const std::string used = format_size(cache.used_bytes);
  if (!cache.max_gb) {
    out.push_back(finding(
        "acr.cache-unknown", "info", "Couldn't read the Camera Raw cache setting",
        "Camera Raw hasn't saved its settings on this Mac yet, so the cache size couldn't be "
        "checked.",
        "Check it in Lightroom: Lightroom Classic > Settings > Performance > Camera Raw Cache "
        "Settings. 20 to 50 GB is a good size."));
  } else if (*cache.max_gb < 20.0) {
    const std::string gb = short_decimal(*cache.max_gb);
    out.push_back(finding(
        "acr.cache-small", "warning", fmt::format("Camera Raw cache is small ({} GB)", gb),
        fmt::format("Lightroom keeps recently edited RAW files ready in this cache. At {} GB it "
                    "fills up fast during a big edit session, and Lightroom has to rebuild the "
                    "same data again and again. ({} in use now.)",
                    gb, used),
        "In Lightroom: Lightroom Classic > Settings > Performance > Camera Raw Cache Settings > "
        "Maximum Size: 20 GB (or 50 GB if you have the room).",
        {reveal_cache()}));
  } else {
    out.push_back(
        finding("acr.cache-size", "ok",
                fmt::format("Camera Raw cache size is good ({} GB)", short_decimal(*cache.max_gb)),
                fmt::format("{} in use now.", used)));
  }
  // With nothing in use there is nothing to clear, so no button is offered. The level stays "info"
  // however full the cache is, because clearing it is a remedy and not a need.
  if (cache.used_bytes > 0) {
    out.push_back(finding(
        "acr.cache-clear", "info", fmt::format("Camera Raw cache: {} in use", used),
        "If editing shows odd colors, stale thumbnails or keeps stalling on the same photos, "
        "clearing this cache is a safe reset. It only holds temporary data that Lightroom "
        "rebuilds.",
        std::nullopt,
        {trash_action(fix_name(FixId::ClearAcrCache), "Clear Camera Raw cache",
                      "Move the Camera Raw cache folder to the Trash? Quit Lightroom, Photoshop "
                      "and Bridge first. Lightroom rebuilds the cache as you edit (the first few "
                      "photos open a little slower)."),
         reveal_cache()}));
  }
}

void judge_mac(const MachineInfo& m, const CrashSummary& crashes, std::vector<Finding>& out) {
  if (m.ram_bytes) {
    const uint64_t ram = *m.ram_bytes;
    // Rounds down, for display only. The limits below compare bytes, so a Mac with exactly 8 GiB
    // gets the warning and not the problem, and one with exactly 16 GiB is fine.
    const uint64_t gb = ram / kGiB;
    if (ram < 8 * kGiB) {
      out.push_back(finding(
          "mac.ram", "problem", fmt::format("This Mac has {} GB of memory", gb),
          "That's below what Lightroom Classic needs (8 GB). Big sessions will freeze and crash.",
          "Use Smart Previews for editing, keep other apps closed, and import small batches. More "
          "memory (a newer Mac) is the real fix."));
    } else if (ram < 16 * kGiB) {
      out.push_back(finding(
          "mac.ram", "warning", fmt::format("This Mac has {} GB of memory", gb),
          "That runs Lightroom Classic, but it is the minimum. Hours of selecting and editing "
          "hundreds of photos will fill it up and slow everything down.",
          "Close browsers and other apps while editing, quit and reopen Lightroom every couple of "
          "hours in a long session, and edit with Smart Previews."));
    } else {
      out.push_back(finding("mac.ram", "ok", fmt::format("{} GB of memory", gb),
                            "Enough for Lightroom Classic."));
    }
  }
  // Needs both facts, as swap is judged against the size of memory: with 16 GiB, anything above 4
  // GiB of swap gets the warning. Dividing memory, rather than multiplying swap, cannot overflow.
  if (m.swap_used_bytes && m.ram_bytes && *m.swap_used_bytes > *m.ram_bytes / 4) {
    out.push_back(finding(
        "mac.swap", "warning", "Your Mac is short on memory right now",
        fmt::format("macOS has moved {} of memory onto the drive (swap). That's why things stall "
                    "and the spinning wheel appears.",
                    format_size(*m.swap_used_bytes)),
        "Quit apps you aren't using (browsers with many tabs are the usual cause), or restart the "
        "Mac before a long editing session."));
  }
  // Counts the JetsamEvent reports from the crash scan. They are judged here and not in
  // judge_crashes because they concern the whole Mac, whichever program was closed.
  if (crashes.out_of_memory > 0) {
    out.push_back(
        finding("mac.out-of-memory", "warning",
                fmt::format("Your Mac ran low on memory {} in the last {} days",
                            count_words(crashes.out_of_memory), kCrashDays),
                "Each time, macOS had to close programs on its own to free some up. When it picks "
                "Lightroom, it looks like Lightroom quitting for no reason.",
                "Keep fewer apps open while editing and restart the Mac before long sessions."));
  }
  if (m.low_power_mode == true) {
    out.push_back(finding(
        "mac.low-power", "warning", "Low Power Mode is on",
        "It slows the processor and graphics to save battery, so Lightroom feels sluggish.",
        "Turn it off in System Settings > Battery (Low Power Mode: Never) while you edit, and "
        "plug in the charger."));
  }
  if (m.uptime_days && *m.uptime_days >= 14) {
    out.push_back(finding("mac.uptime", "info",
                          fmt::format("The Mac hasn't restarted in {} days", *m.uptime_days),
                          "A restart clears out memory and stuck background helpers.",
                          "Restart before your next big import or editing session."));
  }
  // Only an "info", yet its id also marks the memory tips as relevant, since standing_tips looks
  // for "mac.intel".
  if (m.apple_silicon == false) {
    out.push_back(finding(
        "mac.intel", "info", "This is an Intel Mac",
        "Lightroom Classic runs on it, but the AI tools (Denoise, masking, Remove) are much slower "
        "than on Apple silicon Macs.",
        "Run Denoise on a few photos at a time rather than hundreds at once."));
  }
}

void judge_lightroom(const LightroomInfo& lr, const MachineInfo& m, std::vector<Finding>& out) {
  // The checks below describe an installed copy, so without one this is the only finding of the
  // family.
  if (!lr.installed) {
    out.push_back(finding("lr.not-installed", "info",
                          "Lightroom Classic wasn't found in Applications",
                          fmt::format("Looked for {}.", path_text(lr.app_path))));
    return;
  }
  const std::string v = lr.version.value_or("?");

  // Judges the macOS version that this Lightroom asks for, and is skipped unless both versions are
  // known. It doesn't end the function, so the finding can stand next to the version finding
  // below.
  if (m.macos && lr.minimum_macos &&
      version_older(version_parts(*m.macos), version_parts(*lr.minimum_macos))) {
    out.push_back(
        finding("lr.macos-too-old", "problem",
                fmt::format("Lightroom Classic {} needs macOS {} or newer", v, *lr.minimum_macos),
                fmt::format("This Mac has macOS {}.", *m.macos),
                "Update macOS in System Settings > General > Software Update, or install an older "
                "Lightroom Classic from the Creative Cloud app (Other versions)."));
  }

  // The oldest major version that came out after this macOS (0: none is known).
  uint32_t lowest = 0;
  bool too_old = false;
  if (m.macos && lr.version) {
    if (const std::optional<uint32_t> macos_major = major_version(*m.macos)) {
      // For macOS 13 to 15 the limit is one less than the macOS number; from 26 on it stays at 14.
      // On macOS 14 the limit is 13, so Lightroom 12.3 is too old and 13.0 isn't. Other macOS
      // versions leave it at 0, which switches the test off.
      if (*macos_major >= 13 && *macos_major <= 15) lowest = *macos_major - 1;
      if (*macos_major >= 26) lowest = 14;
    }
    const std::optional<uint32_t> lr_major = major_version(*lr.version);
    // A Lightroom version that can't be read is not called old; it gets the plain version finding
    // instead.
    too_old = lowest != 0 && lr_major && *lr_major < lowest;
  }
  // too_old is set only where both versions are known, so reading the macOS version in this branch
  // needs no further test.
  if (too_old) {
    out.push_back(finding(
        "lr.too-old", "warning",
        fmt::format("Lightroom Classic {} is old for macOS {}", v, *m.macos),
        fmt::format("Versions older than {} came out before this macOS. Old versions on a newer "
                    "macOS are a common cause of freezes and crashes.",
                    lowest),
        "Update Lightroom Classic from the Creative Cloud app (Apps > Updates)."));
  } else {
    const std::string archs =
        lr.architectures.empty() ? "" : fmt::format(" ({})", join(lr.architectures, " + "));
    out.push_back(finding("lr.version", "ok", fmt::format("Lightroom Classic {}", v),
                          fmt::format("Installed{}.", archs)));
  }

  // An empty list means the architectures are unknown, so it must not be taken for a missing
  // "arm64". A universal build lists "arm64" next to the Intel entry and passes.
  if (m.apple_silicon == true && !lr.architectures.empty() &&
      std::find(lr.architectures.begin(), lr.architectures.end(), "arm64") ==
          lr.architectures.end()) {
    out.push_back(finding("lr.intel-only", "warning", "This Lightroom is an Intel-only version",
                          "On an Apple silicon Mac it runs through Rosetta translation, which is "
                          "much slower.",
                          "Update Lightroom Classic from the Creative Cloud app."));
  }
  // Looks at the running program and not at the installed file, so a universal build that was
  // opened in Rosetta mode is caught here although it passes the test above.
  if (m.apple_silicon == true && lr.running_under_rosetta == true) {
    out.push_back(finding(
        "lr.rosetta", "problem", "Lightroom is running in Rosetta (Intel) mode",
        "It is translating itself instead of running natively, which makes it much slower and "
        "less stable.",
        "Quit Lightroom. In Finder open Applications > Adobe Lightroom Classic, click the app "
        "once, choose File > Get Info, and untick \"Open using Rosetta\". Then open it again."));
  }
  // More than half of memory, without doubling a count that could wrap.
  if (lr.memory_bytes && m.ram_bytes && *lr.memory_bytes > *m.ram_bytes / 2) {
    out.push_back(finding(
        "lr.memory", "warning",
        fmt::format("Lightroom is using {} of memory", format_size(*lr.memory_bytes)),
        "That's more than half of this Mac's memory. It grows during long sessions.",
        "Quit and reopen Lightroom to give the memory back; do this every couple of hours in a "
        "long session."));
  }
  // Appears whenever the setting is known, whatever its value, as a pointer to try when the
  // picture glitches.
  if (lr.gpu_setting) {
    out.push_back(finding(
        "lr.gpu", "info", fmt::format("Use Graphics Processor: {}", gpu_word(*lr.gpu_setting)),
        "This is Lightroom's setting for using the graphics chip.",
        "If Lightroom glitches, shows black or garbled previews, or crashes while editing, try "
        "Settings > Performance > Use Graphics Processor: Off. If that fixes it, update macOS and "
        "Lightroom, then set it back to Auto."));
  }
}

void judge_adobe(const std::vector<AdobeProcess>& processes, std::vector<Finding>& out) {
  // An empty list can also mean that ps failed, so nothing is said rather than calling the helpers
  // quiet.
  if (processes.empty()) return;
  double cpu = 0.0;
  uint64_t mem = 0;
  for (const AdobeProcess& p : processes) {
    cpu += p.cpu_pct;
    // Saturates: a total past 64 bits is busy all the same.
    mem = p.memory_bytes > std::numeric_limits<uint64_t>::max() - mem
              ? std::numeric_limits<uint64_t>::max()
              : mem + p.memory_bytes;
  }
  // Judges the sums, not single helpers: ten helpers at 6% make 60% and count as busy, though none
  // does alone. Either limit is enough, and a sum exactly on a limit is still quiet.
  if (cpu > kBusyCpuPct || mem > kBusyMemoryBytes) {
    std::vector<std::string> top;
    // Takes the first three as the busiest, which relies on the order parse_adobe_processes gives
    // the list. Sorting it another way would name the wrong programs.
    for (size_t i = 0; i < processes.size() && i < 3; ++i)
      top.push_back(fmt::format("{} {}%", processes[i].name, whole_percent(processes[i].cpu_pct)));
    out.push_back(finding(
        "adobe.busy", "warning", "Adobe's background apps are busy right now",
        fmt::format("Creative Cloud helpers are using {}% CPU and {} of memory ({}). They compete "
                    "with Lightroom.",
                    whole_percent(cpu), format_size(mem), join(top, ", ")),
        "Let Creative Cloud finish any update or sync before a big import. If it stays busy, quit "
        "Creative Cloud from its menu bar icon while you edit and open it again later."));
  } else {
    out.push_back(finding("adobe.quiet", "ok", "Adobe's background apps are quiet",
                          fmt::format("{} helpers running, {}% CPU, {} of memory.",
                                      processes.size(), whole_percent(cpu), format_size(mem))));
  }
}

void judge_crashes(const CrashSummary& crashes, std::vector<Finding>& out) {
  // Lightroom Classic's crashes, its freezes, and the crashes of other Adobe programs, as counted
  // by Scan::count.
  const uint64_t c = crashes.lightroom;
  const uint64_t h = crashes.lightroom_hangs;
  const uint64_t o = crashes.other_adobe;
  if (c > 0 || h > 0) {
    std::string title;
    // Names only what happened, so a count of 0 never shows up in the title. One crash and two
    // freezes read "Lightroom crashed once and froze 2 times in the last 30 days".
    if (c > 0 && h > 0)
      title = fmt::format("Lightroom crashed {} and froze {} in the last {} days", count_words(c),
                          count_words(h), kCrashDays);
    else if (c > 0)
      title = fmt::format("Lightroom crashed {} in the last {} days", count_words(c), kCrashDays);
    else
      title = fmt::format("Lightroom froze {} in the last {} days", count_words(h), kCrashDays);
    // Only crashes raise the level: 3 crashes make a problem, while 2 crashes with 10 freezes stay
    // a warning.
    out.push_back(finding(
        "crash.lightroom", c >= 3 ? "problem" : "warning", std::move(title),
        "From macOS's own crash reports on this Mac. Nothing was sent anywhere.",
        "Work through the other items here first (space, memory, cache). Keep Lightroom updated. "
        "If it keeps crashing in Develop, try Use Graphics Processor: Off.",
        {reveal_action(fix_name(FixId::RevealCrashReports), "Show crash reports")}));
  }
  // Independent of the Lightroom finding, so both can appear. The title gives the total and the
  // detail splits it by program, for example 3 crashes as one program with 2 and another with 1.
  if (o > 0) {
    out.push_back(finding(
        "crash.adobe", "warning",
        fmt::format("Other Adobe apps crashed {} in the last {} days", count_words(o), kCrashDays),
        fmt::format("{}. A crashing Creative Cloud or \"Adobe Desktop Service\" shows error boxes "
                    "but doesn't harm your photos.",
                    join(crashing_adobe_apps(crashes.by_app), ", ")),
        "Quit Creative Cloud from its menu bar icon and open it again, then install any updates "
        "it offers. If it keeps happening, restart the Mac."));
  }
  // Needs all three counts at 0, so this "ok" never stands beside one of the two findings above.
  if (c == 0 && h == 0 && o == 0) {
    out.push_back(finding("crash.none", "ok",
                          fmt::format("No Adobe crash reports in the last {} days", kCrashDays),
                          "macOS hasn't recorded Lightroom or Creative Cloud crashing here."));
  }
}

}  // namespace sorvane
