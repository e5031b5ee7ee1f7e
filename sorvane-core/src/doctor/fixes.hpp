#pragma once
// The checkup's fixes: the one list their ids come from, read by the findings' actions,
// by `doctor --fix` (its help, its refusal of an unknown id and its dispatch).

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvane {

enum class FixId {
  RevealCatalog,
  RevealAcrCache,
  RevealCrashReports,
  ClearAcrCache,
  RemoveStaleLock
};

struct FixDef {
  FixId id;
  const char* name;     // "reveal-catalog"
  bool moves_to_trash;  // asks for --yes first
};

// Every fix, in the order documents and help list them.
std::span<const FixDef> checkup_fixes();
const FixDef& fix_def(FixId id);
const char* fix_name(FixId id);
std::optional<FixId> find_fix(std::string_view name);
// The names joined with ", ", as help and refusals list them.
std::string fix_names();

}  // namespace sorvane
