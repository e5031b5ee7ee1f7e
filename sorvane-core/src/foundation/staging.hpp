#pragma once
// Work folders in the staging folder, durable copies into new files, and moves that
// never overwrite. Every operation but the comparisons asks the guard first.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

namespace fs = std::filesystem;
class Guard;

struct CopiedFile {
  fs::path path;       // the destination as the caller passed it
  std::string sha256;  // 64 lower-case hex digits of the bytes copied
  uint64_t bytes = 0;
};

struct FileDigest {
  uint64_t bytes = 0;
  std::string sha256;
};

fs::path new_staging_folder(const Guard& guard, std::string_view label);
std::vector<fs::path> sweep_stale_staging(const Guard& guard);
fs::path check_in_staging(const Guard& guard, const fs::path& path);
void remove_staged(const Guard& guard, const fs::path& path);
CopiedFile copy_new(const Guard& guard, const fs::path& source, const fs::path& destination);
bool move_no_overwrite(const Guard& guard, const fs::path& source, const fs::path& destination);
fs::path move_into_folder(const Guard& guard, const fs::path& source, const fs::path& folder,
                          const std::vector<std::string>& sibling_extensions);
std::string find_free_name(const fs::path& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions);
bool files_identical(const fs::path& a, const fs::path& b);
FileDigest sha256_file(const fs::path& path);

}  // namespace sorvane
