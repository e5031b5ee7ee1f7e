// The sheet in which dropped or opened files are planned, sent and reported.
#pragma once

#include <QPointer>

#include "ui/sheet.hpp"

class AppModel;
class BusyBar;
class FailedList;
class PlainLabel;
class QPushButton;
class ResultText;

// "Send files to Lightroom", then one of three states, chosen from the model on every
// change:
//   result (fileResult not null): ResultText, FailedList of "failed", "Done" (Return);
//   plan (filePlan not null): "N photos/videos found (size).", the RAW+JPEG and skipped
//     lines when they apply, the catalog note in bold when there is one, "Copies are sent.
//     ...", "Cancel" and "Send N" (disabled while N is 0 or the model is busy);
//   waiting: a spinner and "Looking for photos in N item(s)…".
// Then the busy bar while the model is busy. 520 wide; the buttons and the busy bar stay in
// view below the content, which scrolls when the sheet would not fit its screen. Long names
// wrap inside their words.
//
// "Done" accepts the sheet, "Cancel" rejects it, "Send" starts AppModel::sendPending. Closing
// it by any means is the presenter's to turn into cleared pending files and result.
class FilesSheet : public Sheet {
  Q_OBJECT
 public:
  explicit FilesSheet(AppModel& model, QWidget* parent = nullptr);

  void sync();

 private:
  AppModel& model_;
  QWidget* result_;
  QWidget* resultButtons_;
  ResultText* resultText_;
  FailedList* failed_;
  QWidget* plan_;
  QWidget* planButtons_;
  PlainLabel* found_;
  PlainLabel* pairLine_;
  PlainLabel* skippedLine_;
  PlainLabel* catalogNote_;
  QPushButton* send_;
  QWidget* waiting_;
  PlainLabel* waitingText_;
  BusyBar* busyBar_;
};
