#pragma once
// Turns the files and folders named to send-files into the media files to copy. Reads
// the file system, changes nothing, never follows a symbolic link, and never reaches into
// a Photos library, a Lightroom catalog, an application bundle or a hidden folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "send/send_report.hpp"

namespace sorvane {

namespace fs = std::filesystem;

struct FileCollection {
  std::vector<fs::path> found;       // media files; sorted by component, no duplicates
  std::vector<SkippedItem> skipped;  // explicit items not taken, unreadable folders
};

// Every named item that is not collected gets a skipped entry with its reason; files met
// while searching a folder are collected or passed over silently. Paths are used as given.
// Never fails.
FileCollection collect_items(const std::vector<fs::path>& items);

// Searches one folder and everything below it (no depth limit), appending to `collection`.
void collect_folder(const fs::path& folder, FileCollection& collection);

// Decides about one regular file named `name`; `explicit_item` when named by the user.
void collect_file(const fs::path& path, std::string_view name, FileCollection& collection,
                  bool explicit_item);

// True for names of folders that are never searched: hidden names and the names of
// application bundles, Photos and Aperture libraries and Lightroom data.
bool is_skipped_folder_name(std::string_view name);

// The skip reason of a refused explicit item, from its name.
std::string refusal_reason(std::string_view name);

}  // namespace sorvane
