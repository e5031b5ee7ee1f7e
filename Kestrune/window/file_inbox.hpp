// Files handed to the app (by a later launch, a drop on the window, or the system's file-open
// events) that must not land on top of what the user is doing.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <deque>

class AppModel;
class QWidget;

// Offers each batch of files (their plan run, the files sheet shown) as soon as the app is
// free: nothing of the model's runs busy, no files sheet, problem or card question up, and no
// sheet or confirmation open in the window of `view`. Until then batches wait, and are
// offered one at a time in the order they came; the sheet of one closes before the next is
// offered. What the user is deciding is never closed or covered by a batch.
class FileInbox : public QObject {
 public:
  enum class From {
    // Dropped on the window: planned where the user is.
    drop,
    // Opened with the app: planned on the Dashboard page.
    opening,
  };

  FileInbox(AppModel& model, QWidget* view, QObject* parent = nullptr);

  // Offers `files` now when the app is free and nothing waits before them, else keeps them
  // for later. An empty list offers nothing.
  void offer(const QList<QUrl>& files, From from);
  // Batches still waiting.
  int waiting() const { return static_cast<int>(waiting_.size()); }

 private:
  struct Batch {
    QList<QUrl> files;
    From from;
  };
  bool free();
  void drain();
  void recheck();

  AppModel& model_;
  QPointer<QWidget> view_;
  std::deque<Batch> waiting_;
  bool recheckDue_ = false;
};
