#pragma once
// Reading a whole small file the helper keeps (settings, ledgers).

#include <filesystem>
#include <optional>
#include <string>

namespace sorvane {

// The file's bytes, or nullopt when it does not exist (nothing is created). Throws
// Error::from_errno (the system's reason, errno kept) for any other failure, a folder
// in the file's place included.
std::optional<std::string> read_file_if_exists(const std::filesystem::path& path);

}  // namespace sorvane
