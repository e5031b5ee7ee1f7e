#include "core/mount_watcher.hpp"

#include <QDir>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <algorithm>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifdef __linux__
// Mount points in /proc/self/mountinfo are written with octal escapes (\040 for a space).
QString unescapeMountPath(const QByteArray& field) {
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
        field[i + 1] <= '7') {
      bool ok = false;
      const int v = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out.append(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  return QString::fromUtf8(out);
}

// Reads the whole mount table from the start of `fd`. Reading to the end also re-arms the
// kernel's change notification.
QByteArray readMountTable(int fd) {
  QByteArray all;
  if (lseek(fd, 0, SEEK_SET) < 0) return all;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, n);
  }
  return all;
}
#endif

}  // namespace

MountWatcher::MountWatcher(const QString& root, QObject* parent)
    : QObject(parent), root_(QDir::cleanPath(root)) {
  watcher_ = new QFileSystemWatcher(this);
  if (QFileInfo(root_).isDir()) watcher_->addPath(root_);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { rescan(); });

#ifdef __linux__
  // A card that the desktop mounts on a folder it created a moment earlier changes nothing in
  // the volumes folder itself once the folder exists; the mount table tells.
  mountsFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (mountsFd_ >= 0) {
    readMountTable(mountsFd_);
    mounts_ = new QSocketNotifier(mountsFd_, QSocketNotifier::Exception, this);
    connect(mounts_, &QSocketNotifier::activated, this, [this] { rescan(); });
  }
#endif
  known_ = currentEntries();
}

MountWatcher::~MountWatcher() {
  delete mounts_;
  mounts_ = nullptr;
#ifdef __linux__
  if (mountsFd_ >= 0) ::close(mountsFd_);
#endif
}

QString MountWatcher::defaultRoot() {
  if (qEnvironmentVariableIsSet("VEK_VOLUMES_ROOT")) return qEnvironmentVariable("VEK_VOLUMES_ROOT");
  return QStringLiteral("/Volumes");
}

QSet<QString> MountWatcher::currentEntries() const {
  QSet<QString> entries;
  const QDir dir(root_);
  for (const QString& name :
       dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    entries.insert(dir.filePath(name));
  }
#ifdef __linux__
  // A mount point counts as its own entry (marked), so mounting on an existing folder is an
  // appearance of its own.
  if (mountsFd_ >= 0) {
    const QByteArray table = readMountTable(mountsFd_);
    for (const QByteArray& line : table.split('\n')) {
      const QList<QByteArray> fields = line.split(' ');
      if (fields.size() < 5) continue;
      const QString point = unescapeMountPath(fields[4]);
      if (QFileInfo(point).path() == root_ && point != root_) {
        entries.insert(QStringLiteral("mount:") + point);
      }
    }
  }
#endif
  return entries;
}

void MountWatcher::rescan() {
  // The folder may have been created after the watcher started.
  if (watcher_->directories().isEmpty() && QFileInfo(root_).isDir()) watcher_->addPath(root_);
  const QSet<QString> now = currentEntries();
  // The paths of the entries in `from` that `to` lacks, each once, sorted.
  const auto missing = [](const QSet<QString>& from, const QSet<QString>& to) {
    QStringList paths;
    for (const QString& entry : from) {
      if (to.contains(entry)) continue;
      QString path = entry;
      if (path.startsWith(QLatin1String("mount:"))) path = path.mid(6);
      if (!paths.contains(path)) paths.append(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  const QStringList gone = missing(known_, now);
  const QStringList appeared = missing(now, known_);
  known_ = now;
  for (const QString& path : gone) emit volumeUnmounted(path);
  for (const QString& path : appeared) emit volumeMounted(path);
}
