#include "commands.hpp"

#include "foundation/error.hpp"

namespace sorvane {

int run_log(const RunContext&, const cli::Log&, bool) { throw Error("this command is not available yet"); }

}  // namespace sorvane
