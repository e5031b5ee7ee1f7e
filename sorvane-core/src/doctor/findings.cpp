/*
 * Turns the facts in a report into findings, counts, a headline and tips. judge_report lets the
 * rule families append to one list, sorts it by level, counts problems and warnings, and derives
 * the tips from the ids and levels in that list. Ids are therefore more than labels:
 * needs_attention matches them by prefix, and the tip table depends on their spelling. The small
 * builders and text helpers at the top are shared with the rule families.
 */
#include "doctor/findings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "doctor/findings_rules.hpp"

namespace sorvane {

Finding finding(std::string id, std::string level, std::string title, std::string detail,
                std::optional<std::string> fix, std::vector<FindingAction> actions) {
  return Finding{std::move(id),     std::move(level), std::move(title),
                 std::move(detail), std::move(fix),   std::move(actions)};
}

FindingAction reveal_action(std::string id, std::string label) {
  return FindingAction{std::move(id), std::move(label), "reveal", std::nullopt, false};
}

FindingAction trash_action(std::string id, std::string label, std::string confirm) {
  return FindingAction{std::move(id), std::move(label), "trash", std::move(confirm), true};
}

std::string short_decimal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation without a precision is the shortest text that reads back the same,
  // and it never adds a ".0" to a whole number.
  char buf[400];
  // The buffer holds any finite double in fixed notation: the largest has 309 digits, and the
  // tiniest fractions need fewer than 350 characters with their leading zeros.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, end);
}

std::string count_words(uint64_t count) {
  return count == 1 ? std::string("once") : fmt::format("{} times", count);
}

namespace {

int level_position(std::string_view level) {
  if (level == "problem") return 0;
  if (level == "warning") return 1;
  if (level == "info") return 2;
  return 3;
}

std::string headline(uint64_t problems, uint64_t warnings) {
  // Problems hide warnings: 1 problem and 4 warnings give "1 thing is likely to make Lightroom
  // freeze or quit." The placeholder carries both the plural "s" and the verb.
  if (problems > 0)
    return fmt::format("{} thing{} likely to make Lightroom freeze or quit.", problems,
                       problems == 1 ? " is" : "s are");
  if (warnings > 0)
    return fmt::format("{} thing{} could make Lightroom slow.", warnings, warnings == 1 ? "" : "s");
  return "Lightroom's setup looks healthy.";
}

// Every tip in the table is shown in every report; memory_group and prefixes only decide whether
// it is marked relevant.
struct TipRule {
  const char* id;
  const char* title;
  const char* detail;
  bool memory_group;  // relevant whenever the Mac is short of memory
  std::initializer_list<const char*> prefixes;
};

const TipRule kTips[] = {
    {"standard-previews",
     "Build Standard previews when importing, not 1:1",
     "In the Import window, under File Handling, set Build Previews to Standard. 1:1 previews "
     "of hundreds of photos take a long time and a lot of space.",
     true,
     {"space", "catalog.previews-big"}},
    {"smart-previews",
     "Edit with Smart Previews on a slower Mac",
     "Tick \"Build Smart Previews\" when importing, then in Settings > Performance turn on "
     "\"Use Smart Previews instead of Originals for image editing\". Editing gets much lighter.",
     true,
     {}},
    {"batches",
     "Import in batches",
     "Bring in a few hundred photos at a time instead of a whole card or trip at once, and let "
     "each batch finish before starting to edit.",
     true,
     {"crash"}},
    {"pause-extras",
     "Pause Address Lookup and face detection during big imports",
     "In Library, click the Lightroom identity plate area (top left) to open the activity "
     "center, and pause Address Lookup and Face Detection until the import is done.",
     true,
     {"adobe.busy"}},
    {"optimize",
     "Optimize the catalog now and then",
     "File > Optimize Catalog tidies the catalog's database. Do it after big imports or deletes.",
     false,
     {"catalog"}},
    {"restart-cc",
     "When \"Adobe Desktop Service\" or Creative Cloud shows an error",
     "That's the Creative Cloud app crashing, not Lightroom or your photos. Quit Creative Cloud "
     "from its menu bar icon, open it again and install updates.",
     false,
     {"crash.adobe", "adobe.busy"}},
    {"restart-lr",
     "Restart Lightroom every couple of hours in a long session",
     "Lightroom's memory use grows over hours of culling and editing. A quick quit and reopen "
     "gives it back.",
     true,
     {"lr.memory"}},
};

std::vector<Tip> standing_tips(const std::vector<Finding>& findings) {
  bool memory = false;
  // One of these at a level other than "ok" is enough. A "mac.ram" finding that says the memory
  // suffices doesn't count, but "mac.intel" does, although it is only an "info".
  for (const char* prefix : {"mac.ram", "mac.swap", "mac.out-of-memory", "mac.intel"})
    memory = memory || needs_attention(findings, prefix);
  std::vector<Tip> tips;
  for (const TipRule& rule : kTips) {
    bool relevant = rule.memory_group && memory;
    // Matches the start of an id: "crash" covers both "crash.lightroom" and "crash.adobe", while
    // "crash.none" is skipped because its level is "ok". Renaming an id in a rule family without
    // changing the table quietly cuts its tip loose.
    for (const char* prefix : rule.prefixes)
      relevant = relevant || needs_attention(findings, prefix);
    tips.push_back(Tip{rule.id, rule.title, rule.detail, relevant});
  }
  return tips;
}

}  // namespace

bool level_order(std::string_view a, std::string_view b) {
  return level_position(a) < level_position(b);
}

bool needs_attention(const std::vector<Finding>& findings, std::string_view prefix) {
  return std::any_of(findings.begin(), findings.end(),
                     [&](const Finding& f) { return f.id.starts_with(prefix) && f.level != "ok"; });
}

// Works on a fresh list and assigns the three results at the end, so judging the same report again
// replaces the old findings instead of adding to them.
void judge_report(CheckupReport& report) {
  std::vector<Finding> findings;
  judge_drives(report.volumes, findings);
  judge_catalog(report.catalog, report.volumes, report.lightroom, findings);
  judge_camera_raw(report.camera_raw_cache, findings);
  judge_mac(report.machine, report.crashes, findings);
  judge_lightroom(report.lightroom, report.machine, findings);
  judge_adobe(report.adobe_processes, findings);
  judge_crashes(report.crashes, findings);

  // Stable, so findings of one level keep the order they were built in.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return level_order(a.level, b.level);
  });

  CheckupSummary summary;
  for (const Finding& f : findings) {
    if (f.level == "problem") ++summary.problems;
    if (f.level == "warning") ++summary.warnings;
  }
  summary.headline = headline(summary.problems, summary.warnings);

  // Must run before the next line, which moves the findings out of the local list.
  report.tips = standing_tips(findings);
  report.findings = std::move(findings);
  report.summary = std::move(summary);
}

}  // namespace sorvane
