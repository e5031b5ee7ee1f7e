#pragma once
// The one free-space test of every send and import: the drive holding a path must keep
// the run's reserve (10 GiB) free on top of the bytes about to be written.

#include <cstdint>
#include <filesystem>

namespace sorvane {

struct RunContext;

// Returns when the drive holding `path` (or its nearest existing ancestor) has at least
// `needed` plus `context.free_space_reserve` bytes free (the sum saturates at 2^64-1).
// Otherwise throws a plain one-sentence Error ("There isn't enough free space on the
// drive holding ..." or "Couldn't check free space on the drive holding ...: ..."),
// after writing that same sentence to the activity log at ERROR. Changes nothing on disk.
void check_free_space(const RunContext& context, const std::filesystem::path& path,
                      uint64_t needed);

}  // namespace sorvane
