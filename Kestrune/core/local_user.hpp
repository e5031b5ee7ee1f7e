#pragma once
// Who is on the other side of the one-app socket, and whether a folder is the user's alone.
// The one place that knows how each system answers these.

#include <QString>
#include <optional>
#include <sys/types.h>

namespace LocalUser {

// The user this process runs as (its effective user).
uid_t id();

// The user running the process at the other end of the connected local socket `fd`; nothing
// when the system can't tell (then nobody can be trusted on that socket).
std::optional<uid_t> peerOf(int fd);

// Why `folder` can't hold a socket only this user reaches, or nothing when it can: it must be
// a folder itself (not a link to one), owned by this user, with no access for anyone else,
// inside a parent from which nobody else can move it away (one only its owner or the system
// writes to, or one whose sticky bit keeps others' hands off it).
std::optional<QString> privateFolderProblem(const QString& folder);

// Makes `folder` for this user alone when it is missing (its parent must exist), then says
// what privateFolderProblem() says of it. An existing folder is never changed.
std::optional<QString> makePrivateFolder(const QString& folder);

}  // namespace LocalUser
