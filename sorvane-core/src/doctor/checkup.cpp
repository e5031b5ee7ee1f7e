/*
 * Builds the whole checkup report in one pass: it gathers preferences, machine, Lightroom, cache,
 * crash and catalog facts, then has them judged and stamps the result. Later steps read what
 * earlier ones stored, such as the running flag and the catalog and cache paths, so the order
 * matters. The caller passes in the time, and the same moment serves the machine probe, the crash
 * scan and the printed date.
 */
#include "doctor/checkup.hpp"

#include <ctime>

#include "doctor/acr_cache.hpp"
#include "doctor/crashes.hpp"
#include "doctor/findings.hpp"
#include "doctor/lightroom_probe.hpp"
#include "doctor/machine.hpp"
#include "doctor/probe.hpp"
#include "doctor/storage.hpp"
#include "foundation/clock.hpp"
#include "foundation/lightroom.hpp"
#include "foundation/plist.hpp"
#include "foundation/run_context.hpp"

namespace sorvane {

CheckupTime checkup_time_now() {
  // Zeroed first, so a failed clock call yields the epoch and not garbage.
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

CheckupReport run_checkup(const RunContext& context, CheckupTime now) {
  CheckupReport report;

  const LightroomPrefs prefs = read_lightroom_prefs(context);
  std::optional<PlistValue> raw_prefs;
  if (auto out = program_stdout(context, "defaults", {"export", context.lr_domain, "-"})) {
    raw_prefs = parse_xml_plist(*out);
    // A plist whose root is not a dictionary is dropped, so read_lightroom_pref_values gets null,
    // as when the export fails.
    if (raw_prefs && !raw_prefs->is(PlistValue::Kind::Dict)) raw_prefs.reset();
  }
  report.lightroom.running = is_lightroom_running(context);
  report.lightroom.prefs_found = prefs.found;

  report.machine = probe_machine(context, now.seconds);

  probe_lightroom_install(context, report.lightroom);
  if (report.lightroom.running) probe_lightroom_process(context, report.lightroom);
  read_lightroom_pref_values(raw_prefs ? &*raw_prefs : nullptr, report.lightroom);

  report.camera_raw_cache = read_acr_cache_prefs(context);
  report.crashes = scan_crash_reports(context.diag_dirs, now.seconds, now.nanoseconds);
  report.adobe_processes = probe_adobe_processes(context);

  const ICloudFlags icloud = read_icloud_flags(context);
  report.catalog = probe_catalog(prefs, context.home, icloud);

  // The home folder's volume goes in first and unconditionally; the later calls receive the list
  // built so far.
  report.volumes.push_back(probe_volume(context, "your Mac's main drive", context.home));
  if (report.catalog.catalog && report.catalog.catalog->exists)
    add_volume(context, "the drive with your Lightroom catalog", report.catalog.catalog->path,
               report.volumes);
  add_volume(context, "the drive with the Camera Raw cache", report.camera_raw_cache.path,
             report.volumes);

  // Runs once the probes and volumes are in, since a section filled later would go unjudged.
  judge_report(report);

  report.app = "VEK Kestrune";
  report.version = SORVANE_VERSION;
  report.checked_at = format_local_time("%Y-%m-%d %H:%M", static_cast<std::time_t>(now.seconds));
  report.privacy = "Checked on this Mac only. Nothing was changed and nothing was sent anywhere.";
  return report;
}

}  // namespace sorvane
