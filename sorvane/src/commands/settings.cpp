#include "commands.hpp"

#include "foundation/error.hpp"

namespace sorvane {

int run_settings(const RunContext&, const cli::SettingsCmd&, bool) { throw Error("this command is not available yet"); }

}  // namespace sorvane
