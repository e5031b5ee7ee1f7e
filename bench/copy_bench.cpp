// Copies every file of a folder into a new staging folder with copy_new (hashing while
// copying, flushed to disk), the way a delivery stages its files. Prints one line per
// file ("<sha256>  <name>") so the script can check the digests against sha256sum.
//
//   copy_bench <source folder> <support folder>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/guard.hpp"
#include "foundation/run_context.hpp"
#include "foundation/staging.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy_bench <source folder> <support folder>\n");
    return 2;
  }
  try {
    sorvane::RunContext context;
    context.support_dir = fs::absolute(argv[2]);
    context.log_file = context.support_dir / "bench.log";
    context.volumes_root = context.support_dir / "no-volumes";
    const sorvane::Guard guard = sorvane::Guard::create(context);
    const fs::path folder = sorvane::new_staging_folder(guard, "bench");
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
      if (entry.is_regular_file()) sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    for (const fs::path& source : sources) {
      const sorvane::CopiedFile copied =
          sorvane::copy_new(guard, source, folder / source.filename());
      std::printf("%s  %s\n", copied.sha256.c_str(), source.filename().c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "copy_bench: %s\n", e.what());
    return 1;
  }
}
