/*
 * Reads and changes one preference by running the system's defaults tool, keeping no copy in
 * memory. The writer relies on the reader: after a failed delete it reads the value back to see
 * whether the setting is already off.
 */
#include "photos_auto_open.hpp"

#include <string>

#include "foundation/error.hpp"
#include "foundation/log.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {
constexpr std::string_view kKey = "disableHotPlug";
}

bool read_stop_photos_on_card(const RunContext& context) {
  try {
    CommandOutput out =
        run_program(*context.system, "defaults", {"-currentHost", "read", context.ic_domain, kKey});
    // A nonzero exit, as for a value that was never set, reads as off.
    if (out.code != 0) return false;
    std::string_view value = trim_unicode_space(out.stdout_text);
    // The match is exact after trimming, so "yes" or "TRUE" would read as off.
    return value == "1" || value == "YES" || value == "true";
  } catch (const std::exception&) {
    return false;
  }
}

void write_stop_photos_on_card(const RunContext& context, bool on) {
  CommandOutput out =
      on ? run_program(*context.system, "defaults",
                       {"-currentHost", "write", context.ic_domain, kKey, "-bool", "YES"})
         : run_program(*context.system, "defaults",
                       {"-currentHost", "delete", context.ic_domain, kKey});
  // Deleting a value that was never set fails, yet leaves exactly the state asked for.
  bool done = out.code == 0 || (!on && !read_stop_photos_on_card(context));
  if (!done) {
    std::string message = "Couldn't change the Photos auto-open setting: " +
                          std::string(trim_unicode_space(out.stderr_text));
    // Logged before the throw, so the log keeps the failure whatever the caller does with the
    // exception.
    append_log(context.log_file, LogLevel::Error, message);
    throw Error(message);
  }
  append_log(context.log_file, LogLevel::Info,
             std::string("stop Photos opening on card insert = ") + (on ? "true" : "false"));
}

}  // namespace sorvane
