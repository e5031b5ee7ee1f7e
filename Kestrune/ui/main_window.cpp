/*
 * Builds the window around one shared AppModel: a content view in the middle, and a single menu
 * object that serves both the menu bar and, where the desktop has one, the tray icon. The menu's
 * callback, an inserted card and opened files all bring the window up through present(). The
 * start-up task hangs on the show event, so it must be set before the window first appears.
 */
#include "ui/main_window.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QShowEvent>
#include <QSystemTrayIcon>

#include "core/app_model.hpp"
#include "core/brand.hpp"
#include "core/platform_services.hpp"
#include "ui/content_view.hpp"
#include "ui/menu_bar_content.hpp"
#include "ui/snapshot.hpp"
#include "ui/theme.hpp"

MainWindow::MainWindow(AppModel& model, QWidget* parent)
    : QMainWindow(parent), model_(model), content_(new ContentView(model, this)) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(Brand::name());
  setWindowIcon(Icons::get(QStringLiteral("scope"), vekCharcoal));
  content_->setMinimumSize(860, 600);
  setCentralWidget(content_);

  menu_ = new MenuBarContent(
      model_, [this] { present(); }, [] { QCoreApplication::quit(); }, this);
  menuBar()->addMenu(menu_);
  // The quit shortcut works wherever the app has the focus, not only in the menu's window.
  addAction(menu_->quitAction());

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(Icons::get(QStringLiteral("scope"), vekCharcoal), this);
    tray_->setToolTip(Brand::name());
    tray_->setContextMenu(menu_);
    tray_->show();
  }

  resize(980, 680 + menuBar()->sizeHint().height());

  // This runs on each model change, so the isVisible() test keeps an open window from being raised
  // again and again while a card is in. A minimized window still counts as visible.
  connect(&model_, &AppModel::changed, this, [this] {
    if (model_.insertedCard() && !isVisible()) present();
  });
}

void MainWindow::present() {
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window restored from the dock or taskbar has not newly appeared.
  if (appeared_ || event->spontaneous()) return;
  appeared_ = true;
  if (startUpTask_) startUpTask_();
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  // Minimizing sends a spontaneous hide and keeps the flag; a hide from within the program clears
  // it, so the next show runs the start-up task again.
  if (!event->spontaneous()) appeared_ = false;
}

void runStartUpTask(AppModel& model) {
  if (Snapshot::runIfRequested(model)) return;
  // The checkup runs from the refresh's callback, which holds the model by reference, so the model
  // must outlive it.
  model.refreshAll([&model] { model.runCheckup(); });
}

QList<QUrl> openedFiles(const QStringList& arguments) {
  QList<QUrl> files;
  for (const QString& argument : arguments)
    if (!argument.isEmpty())
      files.append(QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
  return files;
}

void openFiles(AppModel& model, const QList<QUrl>& files, MainWindow& window) {
  model.setPage(Page::dashboard);
  model.receive(files);
  window.present();
  model.services().activateApp();
}
