// The app's main window and its menu-bar presence.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QUrl>
#include <functional>

class AppModel;
class ContentView;
class MenuBarContent;
class QSystemTrayIcon;
class QWindow;

// The window "main", titled with the display name, its content a ContentView (at least
// 860 x 600, first shown at 980 x 680). On a screen too small for that, the window, frame
// included, is made to fit the screen's free area (the content's minimum shrinks with it and
// the pages scroll), and it is fitted again when the screen or its free area changes. The
// app's menu is in the window's menu bar and, where
// the desktop has a system tray, on a tray icon too. Closing the window only hides it.
//
// Each time the window appears (first show, or shown again after it was closed) it runs the
// start-up task. When the model asks about an inserted card while the window is hidden, the
// window is shown, since the question is asked in it.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(AppModel& model, QWidget* parent = nullptr);

  void setStartUpTask(std::function<void()> task) { startUpTask_ = std::move(task); }
  // Shows the window (again), raises it and asks for the focus.
  void present();

  ContentView* content() const { return content_; }
  MenuBarContent* appMenu() const { return menu_; }
  QSystemTrayIcon* tray() const { return tray_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // While a sheet or box is open over the pages, the keyboard belongs to it: the window,
  // activated (raised with the app, or clicked), hands its activation on.
  void changeEvent(QEvent* event) override;

 private:
  int menuBarHeight() const;
  void fitToScreen();
  void watchScreen();
  void handKeysToSheet();

  AppModel& model_;
  ContentView* content_;
  MenuBarContent* menu_;
  QSystemTrayIcon* tray_ = nullptr;
  std::function<void()> startUpTask_;
  bool appeared_ = false;
  bool fitted_ = false;  // sized once: later fits keep the user's size where it fits
  bool framed_ = false;  // fitted with the window system's frame since it was last shown
  QWindow* watched_ = nullptr;
  QMetaObject::Connection screenWatch_;
};

// The start-up task: snapshot mode when it is asked for, else refreshAll() and then
// runCheckup().
void runStartUpTask(AppModel& model);

// Files given to the app on its command line as file URLs, each made absolute against the
// current folder first, so that no name can reach the helper as one of its options. Empty
// arguments name nothing and are left out.
QList<QUrl> openedFiles(const QStringList& arguments);

// Files opened with the app: the window in front and then, once the app is free (see
// FileInbox), the Dashboard page and a plan for the files. With no files, only the window in
// front (the app was launched again).
void openFiles(AppModel& model, const QList<QUrl>& files, MainWindow& window);

// Files the system opens with the app (on macOS: dropped on its icon, or opened with it from
// Finder) reach the application object as QFileOpenEvents, one per file, one right after the
// other. Those of one burst are gathered, made absolute and handed to `open` in one call once
// control is back in the event loop.
class FileOpenEvents : public QObject {
 public:
  // Watches the application object, which must exist, for as long as this object lives.
  explicit FileOpenEvents(std::function<void(const QList<QUrl>&)> open, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(const QList<QUrl>&)> open_;
  QStringList pending_;
};
