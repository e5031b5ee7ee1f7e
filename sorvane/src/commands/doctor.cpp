/*
 * Runs the checkup and prints its report, or hands over to run_doctor_fix when a fix was asked
 * for. A printed checkup returns 0 whatever it found.
 */
#include "commands.hpp"
#include "doctor/checkup.hpp"
#include "doctor/report.hpp"
#include "doctor_fixes.hpp"
#include "foundation/error.hpp"
#include "output.hpp"

namespace sorvane {

int run_doctor(const RunContext& ctx, const cli::Doctor& args, bool json) {
  if (args.fix) return run_doctor_fix(ctx, *args.fix, args.yes, json);
  const CheckupTime now = checkup_time_now();
  const CheckupReport report = run_checkup(ctx, now);
  if (json) {
    ordered_json doc;
    try {
      doc = checkup_report_json(report);
    } catch (Error& e) {
      // Adds what was being done to the same Error, then passes it on.
      e.context("The checkup report can't be printed");
      throw;
    }
    print_document(doc);
  } else {
    print_text(checkup_report_text(report));
  }
  return 0;
}

}  // namespace sorvane
