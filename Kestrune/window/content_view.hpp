// The whole content of the main window: the sidebar of pages, the detail column, and what
// can appear over any page (files dropped on it, the problem and files sheets, the
// camera-card alert). Files dropped on it or opened with the app go through its inbox, which
// keeps them while the user is busy with something else there. The sheets and the alert keep the pages from input while they are open,
// but not the window's menu bar.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "core/page.hpp"

class AppModel;
class ConfirmBox;
class BusyBar;
class FileInbox;
class FilesSheet;
class ProblemSheet;
class Shade;
class QListWidget;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

class ContentView : public QWidget {
  Q_OBJECT
 public:
  // Whether this view presents the sheets and the alert. A view that is only drawn into a
  // picture presents nothing, so it never answers a sheet on the user's behalf.
  enum class Presentations { shown, none };

  explicit ContentView(AppModel& model, QWidget* parent = nullptr,
                       Presentations presentations = Presentations::shown);

  // Brings everything in line with the model: the selected row, the busy bar, the page (a
  // new view when the model's page differs from the one shown), the sheets and the alert.
  void sync();

  QListWidget* sidebar() const { return sidebar_; }
  QScrollArea* detail() const { return scroll_; }
  BusyBar* busyBar() const { return busyBar_; }
  QWidget* currentPage() const { return page_; }
  // The sheets and the alert while they are open, else null.
  ProblemSheet* problemSheet() const;
  FilesSheet* filesSheet() const;
  QMessageBox* cardAlert() const;
  FileInbox& inbox() const { return *inbox_; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void syncPage();
  void syncFilesSheet();
  void syncProblemSheet();
  void syncCardAlert();
  // The shade over the pages while a sheet or the alert is open.
  void syncShade();
  bool sheetOpen() const;
  // The window sheets and alerts are attached to.
  QWidget* host();

  AppModel& model_;
  Presentations presentations_;
  QListWidget* sidebar_;
  QScrollArea* scroll_;
  QVBoxLayout* stack_;
  BusyBar* busyBar_;
  QPointer<QWidget> page_;
  std::optional<Page> shownPage_;
  QPointer<ProblemSheet> problemSheet_;
  QPointer<FilesSheet> filesSheet_;
  QPointer<ConfirmBox> cardAlert_;
  Shade* shade_;
  FileInbox* inbox_;
};
