#include "commands.hpp"

#include "foundation/error.hpp"

namespace sorvane {

int run_cards(const RunContext&, bool) { throw Error("this command is not available yet"); }

int run_eject(const RunContext&, const cli::Eject&, bool) { throw Error("this command is not available yet"); }

}  // namespace sorvane
