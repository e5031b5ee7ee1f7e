/*
 * Routes a parsed command to the run function for its type and passes that function's exit code
 * back unchanged.
 */
#include "commands.hpp"

namespace sorvane {

int run_command(const RunContext& ctx, const cli::Commands& command, bool json, bool progress) {
  // std::visit needs an overload that accepts each alternative of cli::Commands, so a new command
  // type without one fails to compile instead of being ignored at run time.
  struct Visitor {
    const RunContext& ctx;
    // json reaches every command, progress only the card import and the two send commands.
    bool json, progress;
    int operator()(const cli::Status&) const { return run_status(ctx, json); }
    int operator()(const cli::Cards&) const { return run_cards(ctx, json); }
    int operator()(const cli::Eject& a) const { return run_eject(ctx, a, json); }
    int operator()(const cli::ImportCard& a) const { return run_import_card(ctx, a, json, progress); }
    int operator()(const cli::SendFiles& a) const { return run_send_files(ctx, a, json, progress); }
    int operator()(const cli::SendPhotos& a) const { return run_send_photos(ctx, a, json, progress); }
    int operator()(const cli::Catalogs&) const { return run_catalogs(ctx, json); }
    int operator()(const cli::SwitchCatalog& a) const { return run_switch_catalog(ctx, a, json); }
    int operator()(const cli::Doctor& a) const { return run_doctor(ctx, a, json); }
    int operator()(const cli::SettingsCmd& a) const { return run_settings(ctx, a, json); }
    int operator()(const cli::Log& a) const { return run_log(ctx, a, json); }
  };
  return std::visit(Visitor{ctx, json, progress}, command);
}

}  // namespace sorvane
