#include "commands.hpp"

#include "foundation/error.hpp"

namespace sorvane {

int run_catalogs(const RunContext&, bool) { throw Error("this command is not available yet"); }

int run_switch_catalog(const RunContext&, const cli::SwitchCatalog&, bool) { throw Error("this command is not available yet"); }

}  // namespace sorvane
