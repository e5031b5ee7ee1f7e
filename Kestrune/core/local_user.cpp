#include "core/local_user.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace LocalUser {

uid_t id() { return ::geteuid(); }

std::optional<uid_t> peerOf(int fd) {
#if defined(__APPLE__)
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return std::nullopt;
  return uid;
#elif defined(__linux__)
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials)
    return std::nullopt;
  return credentials.uid;
#else
  (void)fd;
  return std::nullopt;
#endif
}

namespace {

QString reason(const QString& path, const char* what) {
  return path + QStringLiteral(": ") + QString::fromUtf8(what);
}

}  // namespace

std::optional<QString> privateFolderProblem(const QString& folder) {
  const QByteArray name = QFile::encodeName(folder);
  struct stat own {};
  // lstat: a link planted in the folder's place would lead wherever its maker likes.
  if (::lstat(name.constData(), &own) != 0) return reason(folder, std::strerror(errno));
  if (!S_ISDIR(own.st_mode)) return reason(folder, "not a folder");
  if (own.st_uid != id()) return reason(folder, "owned by another user");
  if ((own.st_mode & (S_IRWXG | S_IRWXO)) != 0) return reason(folder, "open to other users");

  // Whoever may write to the parent may rename the folder away and put one of theirs in its
  // place, unless the sticky bit keeps them to their own entries.
  const QString parent = QFileInfo(QDir::cleanPath(folder)).path();
  struct stat above {};
  if (::stat(QFile::encodeName(parent).constData(), &above) != 0)
    return reason(parent, std::strerror(errno));
  const bool trustedOwner = above.st_uid == id() || above.st_uid == 0;
  const bool othersWrite = (above.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!trustedOwner || (othersWrite && !(above.st_mode & S_ISVTX)))
    return reason(parent, "other users may replace what is in it");
  return std::nullopt;
}

std::optional<QString> makePrivateFolder(const QString& folder) {
  if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST)
    return reason(folder, std::strerror(errno));
  return privateFolderProblem(folder);
}

}  // namespace LocalUser
