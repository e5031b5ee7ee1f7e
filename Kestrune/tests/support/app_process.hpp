#pragma once
// The built app started as a separate process, as a user starts it, with the fake helper.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

class FakeHelper;

// This test's environment with the fake helper, offscreen, no snapshot or smoke mode, then
// each "NAME=value" of `extra`.
QProcessEnvironment appEnvironment(const FakeHelper& fake, const QStringList& extra = {});

// Answers for the start-up runs: status, settings get, catalogs and doctor.
void answerStartUp(FakeHelper& fake);

struct Finished {
  int code = -1;
  QProcess::ExitStatus status = QProcess::CrashExit;
  QString stdoutText;
  QString stderrText;
};

// Starts `app` and waits up to `timeoutMs` for it to end; killed (code -1) when it doesn't.
Finished runToEnd(QProcess& app, int timeoutMs);

// The app started with `args` in `workDir` (default: this test's own); the caller stops it.
QProcess* startApp(const QProcessEnvironment& env, const QStringList& args,
                   const QString& workDir = {});
QProcess* startApp(const FakeHelper& fake, const QStringList& args, const QString& workDir = {});

// Ends the app (terminate, then kill) and deletes it.
void stop(QProcess* app);

// An app that is stopped when the test lets go of it, even when a check fails first.
struct StopApp {
  void operator()(QProcess* app) const { stop(app); }
};
using RunningApp = std::unique_ptr<QProcess, StopApp>;
