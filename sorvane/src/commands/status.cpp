#include "commands.hpp"

#include "foundation/error.hpp"

namespace sorvane {

int run_status(const RunContext&, bool) { throw Error("this command is not available yet"); }

}  // namespace sorvane
