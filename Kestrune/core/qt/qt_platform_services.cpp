#include "core/qt/qt_platform_services.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QUrl>

#include "core/autostart.hpp"

#if defined(KESTRUNE_HAVE_DBUS) && !defined(__APPLE__)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif

void QtPlatformServices::setClipboardText(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

bool QtPlatformServices::openUrl(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid() || link.isEmpty()) return false;
  return QDesktopServices::openUrl(url);
}

void QtPlatformServices::revealFile(const QString& path) {
  if (path.isEmpty()) return;
#ifdef __APPLE__
  QProcess::startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-R"), path});
#else
  const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
#ifdef KESTRUNE_HAVE_DBUS
  // The file manager's own interface selects the file; when it fails or does not answer, open
  // its folder instead. Asynchronous, so a file manager that is slow to start (or never
  // answers) never holds up the window.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  // Owned by the application until it finishes, so one still waiting at exit is not leaked.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000),
                                              QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [folder](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) QDesktopServices::openUrl(folder);
                     finished->deleteLater();
                   });
#else
  QDesktopServices::openUrl(folder);
#endif
#endif
}

std::optional<QString> QtPlatformServices::chooseFolder(const QString& prompt) {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
#ifndef __APPLE__
  // The desktop's own dialogs may run out of process and ignore the prompt.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
#endif
  dialog.setLabelText(QFileDialog::Accept, prompt);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
  return chosen.first();
}

bool QtPlatformServices::loginItemEnabled() { return Autostart::isEnabled(); }

std::optional<QString> QtPlatformServices::setLoginItemEnabled(bool enabled) {
  return Autostart::setEnabled(enabled, QCoreApplication::applicationFilePath());
}

void QtPlatformServices::activateApp() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!qobject_cast<QMainWindow*>(widget)) continue;
    widget->show();
    widget->raise();
    widget->activateWindow();
  }
}
