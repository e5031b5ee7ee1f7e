#include "cards/import_card.hpp"

#include "commands.hpp"
#include "output.hpp"

namespace sorvane {

int run_import_card(const RunContext& ctx, const cli::ImportCard& args, bool json, bool progress) {
  // The settings give the defaults; a damaged file ends the command before anything else.
  const Settings settings = load_settings(ctx.support_dir);
  const ImportReport report = import_card(ctx, import_options(settings, args), progress);
  if (json) {
    print_document(import_report_json(report));
  } else {
    print_text(import_report_text(report));
  }
  return report.ok ? 0 : 2;
}

}  // namespace sorvane
