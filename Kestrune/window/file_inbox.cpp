#include "window/file_inbox.hpp"

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include "core/app_model.hpp"
#include "ui/sheet.hpp"

FileInbox::FileInbox(AppModel& model, QWidget* view, QObject* parent)
    : QObject(parent), model_(model), view_(view) {
  connect(&model_, &AppModel::changed, this, [this] {
    if (!waiting_.empty()) recheck();
  });
}

void FileInbox::offer(const QList<QUrl>& files, From from) {
  if (files.isEmpty()) return;
  waiting_.push_back({files, from});
  drain();
}

bool FileInbox::free() {
  if (model_.busy() || !model_.pendingFiles().isEmpty() || !model_.fileResult().isNull() ||
      model_.problem() || model_.insertedCard())
    return false;
  if (!view_) return true;
  // Any box or sheet of the window counts, the pages' own confirmations too. Closing one
  // does not always change the model (a cancelled confirmation), so its end is watched.
  const QList<QDialog*> open = openDialogs(view_->window());
  for (QDialog* dialog : open) {
    connect(dialog, &QDialog::finished, this, &FileInbox::recheck, Qt::UniqueConnection);
    connect(dialog, &QObject::destroyed, this, &FileInbox::recheck, Qt::UniqueConnection);
  }
  return open.isEmpty();
}

void FileInbox::drain() {
  while (!waiting_.empty() && free()) {
    const Batch batch = waiting_.front();
    waiting_.pop_front();
    if (batch.from == From::opening) model_.setPage(Page::dashboard);
    model_.receive(batch.files);
  }
}

void FileInbox::recheck() {
  // Once control is back in the event loop: a sheet that just closed has by then put the
  // model in order (its files and result let go), and a sheet that follows it is up.
  if (recheckDue_) return;
  recheckDue_ = true;
  QTimer::singleShot(0, this, [this] {
    recheckDue_ = false;
    drain();
  });
}
