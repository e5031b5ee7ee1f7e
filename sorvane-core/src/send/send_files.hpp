#pragma once
// The send-files command body: copies of the named files and folders into Lightroom's
// watched folder, in batches of at most 100 through staging, never changing a source.

#include <filesystem>
#include <optional>
#include <vector>

#include "foundation/settings.hpp"
#include "send/send_report.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;

struct SendFilesOptions {
  std::optional<PairPolicy> pair;  // --pair; when absent, the settings' pair_policy
  bool dry_run = false;
  bool force = false;
};

// Plans (dry run) or sends. Throws Error for what ends the run before or between batches
// (settings, target, nothing found, too little space for the whole estimate, a staging
// folder that cannot be made or removed); per-file failures and a shortfall before a
// later batch become failed entries of the returned report. Batches already delivered
// stay delivered. Progress events ("copy") go to standard error when `progress` is on.
SendReport send_files(const RunContext& context, const std::vector<fs::path>& items,
                      const SendFilesOptions& options, bool progress);

// <support folder>/send-files.lock: held by a send (not a dry run) for its whole run, so
// that sends started side by side take turns with the journal they write; a second send
// waits for the first.
fs::path send_files_lock_path(const RunContext& context);

// Batch size of every send.
inline constexpr size_t kSendBatchSize = 100;

}  // namespace sorvane
