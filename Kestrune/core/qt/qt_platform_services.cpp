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
#ifdef KESTRUNE_HAVE_DBUS
  // The file manager's own interface selects the file; without one, open its folder.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  if (reply.type() == QDBusMessage::ReplyMessage) return;
#endif
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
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
