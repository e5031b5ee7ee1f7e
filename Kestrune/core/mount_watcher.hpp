#pragma once
// Announces volumes that appear in the volumes folder, and those that go.

#include <QObject>
#include <QSet>
#include <QString>

class QFileSystemWatcher;
class QSocketNotifier;

class MountWatcher : public QObject {
  Q_OBJECT

 public:
  // Watches `root`: the folder itself (new entries, also plain folders) and, on Linux, the
  // mount table (a file system mounted on a folder that already existed). Entries present now
  // are the baseline and are not announced.
  explicit MountWatcher(const QString& root, QObject* parent = nullptr);
  ~MountWatcher() override;

  // The volumes folder the helper uses too: VEK_VOLUMES_ROOT, else "/Volumes".
  static QString defaultRoot();

  QString root() const { return root_; }

 signals:
  // Once per appearance of an entry (the absolute path); an entry that goes away and comes
  // back is announced again.
  void volumeMounted(const QString& path);
  // Once per disappearance of an entry, or of the file system mounted on it (the folder may
  // stay behind, empty); announced with the same path as its appearance.
  void volumeUnmounted(const QString& path);

 private:
  void rescan();
  QSet<QString> currentEntries() const;

  QString root_;
  QSet<QString> known_;
  QFileSystemWatcher* watcher_ = nullptr;
  QSocketNotifier* mounts_ = nullptr;
  int mountsFd_ = -1;
};
