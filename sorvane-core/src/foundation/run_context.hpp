#pragma once
// The read-only context of one run, built once from HOME and the VEK_ variables.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/system_services.hpp"

namespace sorvane {

namespace fs = std::filesystem;

struct RunContext {
  fs::path home;
  fs::path support_dir;
  fs::path log_file;
  std::string lr_domain;
  std::string ic_domain;
  std::string lr_app;
  fs::path volumes_root;
  fs::path perl;
  fs::path lr_app_path;
  fs::path acr_prefs;
  fs::path acr_cache;
  std::vector<fs::path> diag_dirs;
  std::string finder_domain;
  std::optional<fs::path> exiftool_path;
  std::shared_ptr<SystemServices> system;
  uint64_t free_space_reserve = 10737418240ULL;

  // Reads the process environment; never fails.
  static RunContext from_environment();

  // The same from a given environment (variable name to raw value bytes) and the
  // executable path the ExifTool search starts from (none: the search finds nothing).
  // from_environment() is this with the process's environment and executable.
  using Environment = std::map<std::string, std::string>;
  static RunContext from_environment_map(const Environment& env,
                                         const std::optional<fs::path>& executable);
};

}  // namespace sorvane
