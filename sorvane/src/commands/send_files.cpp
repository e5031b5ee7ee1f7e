/*
 * Copies the parsed arguments into send options, runs the send and prints its report. The printing
 * and the exit code are in print_send_report, which the photo send ends with too.
 */
#include "send/send_files.hpp"

#include "commands.hpp"
#include "output.hpp"
#include "send/send_report.hpp"

namespace sorvane {

int run_send_files(const RunContext& ctx, const cli::SendFiles& args, bool json, bool progress) {
  SendFilesOptions options;
  options.pair = args.pair;
  options.dry_run = args.dry_run;
  options.force = args.force;
  return print_send_report(send_files(ctx, args.paths, options, progress), json);
}

int print_send_report(const SendReport& report, bool json) {
  if (json) {
    print_document(send_report_json(report));
  } else {
    print_text(send_report_text(report));
  }
  return report.ok ? 0 : 2;
}

}  // namespace sorvane
