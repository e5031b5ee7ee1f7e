#pragma once
// Command handlers. Each prints its result exactly once and returns its exit code
// (0, 2 or 3), or throws Error without printing a result.

#include "cli.hpp"
#include "foundation/run_context.hpp"

namespace sorvane {

struct SendReport;

int run_status(const RunContext& ctx, bool json);
int run_cards(const RunContext& ctx, bool json);
int run_eject(const RunContext& ctx, const cli::Eject& args, bool json);
int run_import_card(const RunContext& ctx, const cli::ImportCard& args, bool json, bool progress);
int run_send_files(const RunContext& ctx, const cli::SendFiles& args, bool json, bool progress);
int run_send_photos(const RunContext& ctx, const cli::SendPhotos& args, bool json, bool progress);
// Prints a send's report (JSON or text) and gives the exit status: 0 when all went well,
// 2 when some files failed.
int print_send_report(const SendReport& report, bool json);
int run_catalogs(const RunContext& ctx, bool json);
int run_switch_catalog(const RunContext& ctx, const cli::SwitchCatalog& args, bool json);
int run_doctor(const RunContext& ctx, const cli::Doctor& args, bool json);
int run_settings(const RunContext& ctx, const cli::SettingsCmd& args, bool json);
int run_log(const RunContext& ctx, const cli::Log& args, bool json);

// The one dispatch: runs exactly the parsed command.
int run_command(const RunContext& ctx, const cli::Commands& command, bool json, bool progress);

}  // namespace sorvane
