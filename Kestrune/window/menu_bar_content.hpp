// The app's menu: a one-glance status and shortcuts to the main window's pages.
#pragma once

#include <QMenu>
#include <functional>

#include "core/page.hpp"

class AppModel;
class QAction;

// Entries, top to bottom: "Ready to send" or "Needs attention", "Catalog: <name>" (only
// when the status names one), "Waiting in Auto Import: N" (all three disabled text lines);
// "Send from Photos…", "Import Card…" (enabled only when the status lists a card),
// "Dashboard", "Lightroom Checkup…"; "Refresh", "Quit <display name>" (Ctrl+Q, Command-Q on
// macOS). The texts follow the model's status on every change and whenever the menu
// opens.
//
// A page entry sets the model's page and then calls `openWindow`, which is to show, raise
// and activate the main window. Refresh runs AppModel::refreshAll; Quit calls `quit`, and its
// key works in every dialog of the app too.
class MenuBarContent : public QMenu {
  Q_OBJECT
 public:
  MenuBarContent(AppModel& model, std::function<void()> openWindow, std::function<void()> quit,
                 QWidget* parent = nullptr);

  void sync();

  QAction* readinessAction() const { return readiness_; }
  QAction* catalogAction() const { return catalog_; }
  QAction* waitingAction() const { return waiting_; }
  QAction* photosAction() const { return photos_; }
  QAction* cardAction() const { return card_; }
  QAction* dashboardAction() const { return dashboard_; }
  QAction* checkupAction() const { return checkup_; }
  QAction* refreshAction() const { return refresh_; }
  QAction* quitAction() const { return quit_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* pageAction(const QString& text, Page page, const char* name);

  AppModel& model_;
  std::function<void()> openWindow_;
  QAction* readiness_;
  QAction* catalog_;
  QAction* waiting_;
  QAction* photos_;
  QAction* card_;
  QAction* dashboard_;
  QAction* checkup_;
  QAction* refresh_;
  QAction* quit_;
};
