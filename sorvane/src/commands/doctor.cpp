#include "commands.hpp"

#include "foundation/error.hpp"

namespace sorvane {

int run_doctor(const RunContext&, const cli::Doctor&, bool) { throw Error("this command is not available yet"); }

}  // namespace sorvane
