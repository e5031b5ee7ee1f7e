#pragma once
// The stop-photos-on-card setting: Image Capture's current-host preference
// "disableHotPlug", which keeps Photos from opening when a camera card is inserted.
// The helper does not store it; it reads and writes it through `defaults`.

#include "foundation/run_context.hpp"

namespace sorvane {

// True when `defaults -currentHost read <ic_domain> disableHotPlug` exits 0 and prints
// (trimmed) "1", "YES" or "true". False on anything else, including a defaults that
// cannot be started. Never fails.
bool read_stop_photos_on_card(const RunContext& context);

// On: writes the preference as the boolean YES; off: deletes it (a delete that fails
// while the preference already reads off still succeeds). Logs the change at INFO.
// Throws Error: the system's reason when defaults cannot start (nothing logged), or
// "Couldn't change the Photos auto-open setting: {stderr}" (also logged at ERROR).
void write_stop_photos_on_card(const RunContext& context, bool on);

}  // namespace sorvane
