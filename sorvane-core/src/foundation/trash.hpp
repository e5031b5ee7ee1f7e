#pragma once
// Moving an item to the user's Trash the way macOS itself does (the Finder's file
// manager, driven by a one-line JavaScript for Automation script run with osascript),
// so the user can put it back. Callers make their own safety checks first; the guard is
// not asked here.

#include <filesystem>
#include <string_view>

namespace sorvane {

namespace fs = std::filesystem;
class SystemServices;

// The script osascript runs. It takes the paths as its arguments (never inside its own
// text), trashes each and prints the ones that could not be trashed, one per line.
extern const std::string_view kTrashScript;

// Runs `osascript -l JavaScript -e <script> <path>`; a relative path gets "./" in front
// so it can never be read as an option. Success when osascript exits 0 and prints
// nothing but white space. Throws Error: the system's error when osascript cannot
// start; "macOS couldn't move {stdout, lines joined by ", "} to the Trash. {stderr}"
// (both trimmed) for any other outcome; and, without running anything, when the path
// is not valid UTF-8 (the script would receive the name of another item). Logs nothing.
void move_to_trash(SystemServices& system, const fs::path& path);

}  // namespace sorvane
