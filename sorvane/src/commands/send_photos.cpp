#include "commands.hpp"

#include "foundation/error.hpp"

namespace sorvane {

int run_send_photos(const RunContext&, const cli::SendPhotos&, bool, bool) { throw Error("this command is not available yet"); }

}  // namespace sorvane
