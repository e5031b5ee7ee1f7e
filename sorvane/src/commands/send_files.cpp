#include "commands.hpp"

#include "foundation/error.hpp"

namespace sorvane {

int run_send_files(const RunContext&, const cli::SendFiles&, bool, bool) { throw Error("this command is not available yet"); }

}  // namespace sorvane
