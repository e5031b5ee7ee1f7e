#pragma once
// Writing a whole buffer to an open descriptor.

#include <filesystem>
#include <string_view>

namespace sorvane {

// Writes all of `bytes`, retrying interrupted and short writes. Returns 0, or the errno
// value of the write that failed (EIO for one that took nothing); what was written
// before a failure stays written.
int write_all(int fd, std::string_view bytes);

// write_all, throwing Error::from_errno(<that errno>, "can't write <path>") on failure;
// `path` is the file behind `fd`, named only in the message. The writes of files go
// through here, so it carries the disk-fault seam (disk_faults.hpp).
void write_all_or_throw(int fd, std::string_view bytes, const std::filesystem::path& path);

}  // namespace sorvane
