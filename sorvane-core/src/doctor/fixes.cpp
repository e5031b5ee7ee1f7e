/*
 * Answers each lookup and listing from one constant table, so a row added there reaches find_fix,
 * fix_names and checkup_fixes together, in table order.
 */
#include "doctor/fixes.hpp"

namespace sorvane {

namespace {

constexpr FixDef kFixes[] = {
    {FixId::RevealCatalog, "reveal-catalog", false},
    {FixId::RevealAcrCache, "reveal-acr-cache", false},
    {FixId::RevealCrashReports, "reveal-crash-reports", false},
    {FixId::ClearAcrCache, "clear-acr-cache", true},
    {FixId::RemoveStaleLock, "remove-stale-lock", true},
};

}  // namespace

std::span<const FixDef> checkup_fixes() { return kFixes; }

const FixDef& fix_def(FixId id) {
  for (const FixDef& f : kFixes) {
    if (f.id == id) return f;
  }
  // An id absent from the table yields the first entry, so the returned reference is valid for any
  // id and points into static storage.
  return kFixes[0];
}

const char* fix_name(FixId id) { return fix_def(id).name; }

std::optional<FixId> find_fix(std::string_view name) {
  for (const FixDef& f : kFixes) {
    if (name == f.name) return f.id;
  }
  return std::nullopt;
}

std::string fix_names() {
  std::string out;
  for (const FixDef& f : kFixes) {
    if (!out.empty()) out += ", ";
    out += f.name;
  }
  return out;
}

}  // namespace sorvane
