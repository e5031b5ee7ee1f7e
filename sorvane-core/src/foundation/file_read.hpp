#pragma once
// Reading a whole small file the helper keeps (settings, ledgers, delivery journals).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace sorvane {

// The file's bytes, or nullopt when it does not exist (nothing is created). Throws
// Error::from_errno (the system's reason, errno kept) for any other failure, a folder
// in the file's place included.
std::optional<std::string> read_file_if_exists(const std::filesystem::path& path);

// The same for a file that anyone who can write beside it could replace: a link at its
// name is not followed, a FIFO or device cannot hang or flood the reader (opened without
// blocking, only a regular file is read), and at most `max_bytes` are read. Throws Error
// "it is not a regular file" or "it is larger than {N} MB" for those, else as above.
std::optional<std::string> read_kept_file_if_exists(const std::filesystem::path& path,
                                                    std::size_t max_bytes);

}  // namespace sorvane
