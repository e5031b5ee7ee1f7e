#include "core/mount_watcher.hpp"

MountWatcher::MountWatcher(const QString& root, QObject* parent) : QObject(parent), root_(root) {}
MountWatcher::~MountWatcher() = default;
QString MountWatcher::defaultRoot() {
  return qEnvironmentVariableIsSet("VEK_VOLUMES_ROOT") ? qEnvironmentVariable("VEK_VOLUMES_ROOT")
                                                       : QStringLiteral("/Volumes");
}
void MountWatcher::rescan() {}
QSet<QString> MountWatcher::currentEntries() const { return {}; }
