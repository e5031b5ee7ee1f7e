#pragma once
// `doctor --fix ID [--yes]`: the checkup's five fixes. Three show something in Finder;
// two move something to the Trash and run only with --yes, after refusing whenever
// their target might not be what it seems. Nothing is ever deleted.

#include <string>

#include "foundation/run_context.hpp"

namespace sorvane {

// Runs exactly the fix named `fix` (compared exactly). A trash fix without `yes` prints
// the confirmation ({"fix", "needs_confirmation", "ok", "warning"}, or the warning and
// "Run again with --yes to go ahead.") and returns 3, having read and changed nothing.
// A finished fix logs "checkup fix <id>: <message>", prints its result ({"ok", "action",
// "message", "trashed"}, or the message) and returns 0. An unknown id, a refusal or a
// failure throws Error with the sentence to show; nothing was changed then.
int run_doctor_fix(const RunContext& ctx, const std::string& fix, bool yes, bool json);

}  // namespace sorvane
