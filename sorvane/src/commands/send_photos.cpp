/*
 * Sends photos with the saved settings as the starting options, changed by the command line, and
 * ends in print_send_report.
 */
#include "send/send_photos.hpp"

#include "commands.hpp"
#include "foundation/settings.hpp"
#include "output.hpp"
#include "send/send_report.hpp"

namespace sorvane {

int run_send_photos(const RunContext& ctx, const cli::SendPhotos& args, bool json, bool progress) {
  SendPhotosOptions options = send_photos_options(load_settings(ctx.support_dir));
  // A flag that wasn't given leaves the saved choice alone. `edited` is applied after `originals`,
  // so it would win over it.
  if (args.originals) options.originals = true;
  if (args.edited) options.originals = false;
  if (args.no_metadata) options.carry_metadata = false;
  if (args.resend) options.skip_sent = false;
  if (args.force) options.force = true;
  if (args.plan) options.plan = true;
  if (args.pair) options.pair = *args.pair;
  return print_send_report(send_photos(ctx, options, progress), json);
}

}  // namespace sorvane
