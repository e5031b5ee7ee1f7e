#include "platform/qt_platform_services.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <set>

#include "core/autostart.hpp"

#if defined(KESTRUNE_HAVE_DBUS) && !defined(__APPLE__)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif

void QtPlatformServices::setClipboardText(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

#ifdef __linux__
namespace {

// The desktop's programs started for links. Each lives until it has finished, whatever
// happens to the window or the services object, and none is killed at quit: a launcher may
// be running the program it opened.
std::set<QProcess*>& desktopPrograms() {
  static auto* running = new std::set<QProcess*>();
  return *running;
}

// How a desktop program answered within its time.
struct Answer {
  enum Kind { exited, crashed, notStarted, stillRunning } kind;
  int code = 0;    // the exit status, when it exited
  QByteArray out;  // its standard output, when it exited
};

enum class WhenLate { leave, stop };

// Starts `program` with `args` and calls `answer` once: when it ends, when it can't be
// started, or after `waitMs` when it is still running then (and is left running, or stopped).
void startDesktopProgram(const QString& program, const QStringList& args, int waitMs,
                         WhenLate late, std::function<void(const Answer&)> answer) {
  auto* p = new QProcess();
  desktopPrograms().insert(p);
  p->setProgram(program);
  p->setArguments(args);
  p->setStandardInputFile(QProcess::nullDevice());
  p->setStandardErrorFile(QProcess::nullDevice());
  auto pending = std::make_shared<std::function<void(const Answer&)>>(std::move(answer));
  const auto reply = [pending](const Answer& a) {
    if (!*pending) return;
    const auto call = std::move(*pending);
    *pending = nullptr;
    call(a);
  };
  const auto forget = [p] {
    desktopPrograms().erase(p);
    p->deleteLater();
  };
  QObject::connect(p, &QProcess::finished, p,
                   [p, reply, forget](int code, QProcess::ExitStatus status) {
                     if (status == QProcess::NormalExit)
                       reply({Answer::exited, code, p->readAllStandardOutput()});
                     else
                       reply({Answer::crashed, 0, {}});
                     forget();
                   });
  QObject::connect(p, &QProcess::errorOccurred, p, [reply, forget](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart) return;
    reply({Answer::notStarted, 0, {}});
    forget();
  });
  auto* timer = new QTimer(p);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, p, [p, reply, late] {
    reply({Answer::stillRunning, 0, {}});
    if (late == WhenLate::stop) p->kill();
  });
  timer->start(waitMs);
  p->start(QIODevice::ReadOnly);
}

}  // namespace
#endif

void QtPlatformServices::openUrl(const QString& link, std::function<void(bool opened)> done) {
  const QUrl url(link, QUrl::StrictMode);
  if (link.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
    done(false);
    return;
  }
#ifdef __linux__
  const int launcherWait = launcherFailMs;
  const auto launch = [link, launcherWait, done] {
    startDesktopProgram(QStringLiteral("xdg-open"), {link}, launcherWait, WhenLate::leave,
                        [done](const Answer& a) {
                          done(a.kind == Answer::stillRunning ||
                               (a.kind == Answer::exited && a.code == 0));
                        });
  };
  // A file is opened by its type, not by a handler of its scheme.
  if (url.isLocalFile()) {
    launch();
    return;
  }
  startDesktopProgram(QStringLiteral("xdg-mime"),
                      {QStringLiteral("query"), QStringLiteral("default"),
                       QStringLiteral("x-scheme-handler/") + url.scheme()},
                      handlerQueryMs, WhenLate::stop, [launch, done](const Answer& a) {
                        // Without xdg-mime the desktop can't be asked, and the launcher's own
                        // answer decides.
                        if (a.kind == Answer::notStarted ||
                            (a.kind == Answer::exited && a.code == 0 && !a.out.trimmed().isEmpty()))
                          launch();
                        else
                          done(false);
                      });
#else
  done(QDesktopServices::openUrl(url));
#endif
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
