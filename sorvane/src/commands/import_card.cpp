#include "commands.hpp"

#include "foundation/error.hpp"

namespace sorvane {

int run_import_card(const RunContext&, const cli::ImportCard&, bool, bool) { throw Error("this command is not available yet"); }

}  // namespace sorvane
