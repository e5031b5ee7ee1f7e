#include "window/main_window.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "core/app_model.hpp"
#include "core/brand.hpp"
#include "core/platform_services.hpp"
#include "ui/icons.hpp"
#include "ui/sheet.hpp"
#include "ui/theme.hpp"
#include "window/content_view.hpp"
#include "window/file_inbox.hpp"
#include "window/menu_bar_content.hpp"
#include "window/snapshot.hpp"

namespace {

const QSize kContentSize(980, 680);
const QSize kContentMinimum(860, 600);

}  // namespace

MainWindow::MainWindow(AppModel& model, QWidget* parent)
    : QMainWindow(parent), model_(model), content_(new ContentView(model, this)) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(Brand::name());
  setWindowIcon(Icons::get(QStringLiteral("scope"), vekCharcoal));
  content_->setMinimumSize(kContentMinimum);
  setCentralWidget(content_);

  menu_ = new MenuBarContent(
      model_, [this] { present(); }, [] { QCoreApplication::quit(); }, this);
  menuBar()->addMenu(menu_);
  connect(menu_, &QMenu::aboutToHide, this, &MainWindow::handKeysToSheet);
  // The quit shortcut works wherever the app has the focus, not only in the menu's window.
  addAction(menu_->quitAction());

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(Icons::get(QStringLiteral("scope"), vekCharcoal), this);
    tray_->setToolTip(Brand::name());
    tray_->setContextMenu(menu_);
    tray_->show();
  }

  resize(kContentSize + QSize(0, menuBarHeight()));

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

int MainWindow::menuBarHeight() const {
  return menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
}

void MainWindow::fitToScreen() {
  const QScreen* where = screen();
  if (!where) return;
  const QRect free = where->availableGeometry();
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize room =
      (free.size() - frame - QSize(0, menuBarHeight())).expandedTo(QSize(0, 0));
  content_->setMinimumSize(kContentMinimum.boundedTo(room));
  // The window's own minimum follows the content's only once its layout has run again.
  layout()->activate();
  const QSize wanted = (fitted_ ? content_->size() : kContentSize).boundedTo(room);
  resize(wanted + QSize(0, menuBarHeight()));
  fitted_ = true;
  if (isVisible()) keepOnScreen(*this, free);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The window system's frame is known only once the window is on screen: the first exposure
  // fits the window again with it counted.
  if (watched == windowHandle() && event->type() == QEvent::Expose && !framed_ &&
      windowHandle()->isExposed()) {
    framed_ = true;
    QTimer::singleShot(0, this, &MainWindow::fitToScreen);
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::watchScreen() {
  QWindow* handle = windowHandle();
  if (!handle || watched_ == handle) return;
  watched_ = handle;
  handle->installEventFilter(this);
  auto follow = [this](QScreen* now) {
    if (screenWatch_) disconnect(screenWatch_);
    if (now)
      screenWatch_ =
          connect(now, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreen);
    fitToScreen();
  };
  connect(handle, &QWindow::screenChanged, this, follow);
  if (handle->screen())
    screenWatch_ = connect(handle->screen(), &QScreen::availableGeometryChanged, this,
                           &MainWindow::fitToScreen);
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) handKeysToSheet();
}

void MainWindow::handKeysToSheet() {
  // Once the activation has settled; a menu just opened from the menu bar keeps the keys
  // until it closes.
  QTimer::singleShot(0, this, [this] {
    const QList<QDialog*> open = openDialogs(this);
    if (open.isEmpty() || !isActiveWindow() || QApplication::activePopupWidget()) return;
    takeFocus(open.last());
  });
}

void MainWindow::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    watchScreen();
    fitToScreen();
  }
  QMainWindow::showEvent(event);
  // A window restored from the dock or taskbar has not newly appeared.
  if (appeared_ || event->spontaneous()) return;
  appeared_ = true;
  if (startUpTask_) startUpTask_();
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  if (!event->spontaneous()) {
    appeared_ = false;
    framed_ = false;
  }
}

void runStartUpTask(AppModel& model) {
  if (Snapshot::runIfRequested(model)) return;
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
  window.content()->inbox().offer(files, FileInbox::From::opening);
  window.present();
  model.services().activateApp();
}

FileOpenEvents::FileOpenEvents(std::function<void(const QList<QUrl>&)> open, QObject* parent)
    : QObject(parent), open_(std::move(open)) {
  QCoreApplication::instance()->installEventFilter(this);
}

bool FileOpenEvents::eventFilter(QObject* watched, QEvent* event) {
  if (watched != QCoreApplication::instance() || event->type() != QEvent::FileOpen)
    return QObject::eventFilter(watched, event);
  const QString file = static_cast<QFileOpenEvent*>(event)->file();
  if (file.isEmpty()) return true;  // a link that is not a file names nothing to send
  // A burst of events comes from one request (several files dropped at once): one plan
  // for all of them, not one replacing the other.
  if (pending_.isEmpty())
    QTimer::singleShot(0, this, [this] {
      const QStringList files = std::exchange(pending_, {});
      open_(openedFiles(files));
    });
  pending_.append(file);
  return true;
}
