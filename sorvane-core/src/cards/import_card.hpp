#pragma once
// import-card: a camera card's photos and videos, optionally backed up into dated folders
// and verified, then handed to Lightroom's watched folder. The card is only ever read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json_output.hpp"
#include "foundation/settings.hpp"
#include "send/target.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;

struct ImportOptions {
  std::optional<fs::path> card;  // none: the only inserted card
  CardFilter filter = CardFilter::RawJpeg;
  bool new_only = true;
  std::optional<fs::path> backup_folder;
  VerifyMethod verify = VerifyMethod::Sha256;
  bool send = true;
  bool force = false;
  bool dry_run = false;
  // Test seam: called with the path each fresh backup copy is to get and the temporary
  // its bytes are at, after they were flushed and before they are read back for
  // verification (the copy is named only once verified).
  std::function<void(const fs::path& copy, const fs::path& written)> before_verify;
};

// The options of one run from the settings and the command line's choices.
struct ImportChoices {
  std::optional<fs::path> card;
  std::optional<CardFilter> filter;
  bool all_files = false;
  std::optional<fs::path> backup;
  bool no_backup = false;
  std::optional<VerifyMethod> verify;
  bool no_send = false;
  bool dry_run = false;
  bool force = false;
};
ImportOptions import_options(const Settings& settings, const ImportChoices& choices);

struct ImportProblem {
  std::string file;  // the card file's name
  std::string reason;
};

struct ImportReport {
  bool ok = true;
  bool dry_run = false;
  std::string card;
  fs::path card_path;
  uint64_t on_card = 0;
  uint64_t selected = 0;
  uint64_t selected_bytes = 0;
  uint64_t skipped_already_imported = 0;
  uint64_t not_matching_filter = 0;
  std::optional<fs::path> backup_folder;
  uint64_t backed_up = 0;
  uint64_t backup_already_there = 0;
  uint64_t sent = 0;
  uint64_t sent_from_backup = 0;
  std::vector<ImportProblem> problems;
  std::optional<Destination> destination;
  uint64_t verified_copies = 0;
  bool safe_to_format = false;
  std::string safety;
  std::string message;
};

// Runs the whole import. Per-file failures become problems; anything that stops the
// command (no card, damaged settings or ledger, a refused backup folder, no free space
// before the first copy, a staging folder that cannot be made or removed, a ledger that
// cannot be written) is thrown as Error. Copies are never removed, the card never written.
// Unless it is a dry run the card ledger's lock is held from before the ledger is read
// until the return: while another import holds it, the Error "Another import from a
// camera card is running. ..." comes before anything is written. Ledger rows are written
// as each send batch is delivered (a backup-only run's every 100 verified copies), so an
// interrupted run's rerun leaves out what already arrived.
ImportReport import_card(const RunContext& context, const ImportOptions& options, bool progress);

ordered_json import_report_json(const ImportReport& report);
// The message, then "\n  - {file}: {reason}" per problem, without the final line feed.
std::string import_report_text(const ImportReport& report);

}  // namespace sorvane
