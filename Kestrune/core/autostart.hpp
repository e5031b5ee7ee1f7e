#pragma once
// Opening the app at login. On Linux an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/kestrune.desktop, default ~/.config/autostart); on macOS the
// app's own login item.

#include <QString>

#include <optional>

namespace Autostart {

// Path of the autostart entry (Linux).
QString entryPath();

// Enabled exactly when the entry exists and holds neither Hidden=true nor
// X-GNOME-Autostart-enabled=false.
bool isEnabled();

// On: writes the entry for `executable` atomically (a temporary file beside it, then a
// rename; the temporary is removed on failure). Off: removes the entry; an absent entry is
// success. Nothing on success, else the reason.
std::optional<QString> setEnabled(bool enabled, const QString& executable);

// A path as one argument of a Desktop Entry Exec line: in double quotes, with the characters
// " ` $ and the backslash escaped by a backslash, and % written as %%.
QString quoteExec(const QString& path);

}  // namespace Autostart
