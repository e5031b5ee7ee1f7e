/*
 * Runs the built app as a child process and gathers how it ended. appEnvironment makes the
 * variables that lead the child to the fake helper; startApp, or a caller's own QProcess, takes
 * them, and runToEnd or stop ends the process. Answers from answerStartUp have to be written
 * before the start, because the app asks for them as it comes up.
 */
#include "support/app_process.hpp"

#include "support/fake_helper.hpp"

QProcessEnvironment appEnvironment(const FakeHelper& fake, const QStringList& extra) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("VEK_CLI_PATH"), FakeHelper::script());
  env.insert(QStringLiteral("FAKE_DIR"), fake.dir());
  // The child inherits whatever this test was run with, so these are cleared first. A test that
  // wants one passes it in `extra`, which is applied afterwards and wins.
  env.remove(QStringLiteral("KR_SNAPSHOT_DIR"));
  env.remove(QStringLiteral("KR_SNAPSHOT_HEIGHT"));
  env.remove(QStringLiteral("VEK_SMOKE_TEST"));
  for (const QString& pair : extra) {
    // Splits at the first '=' only, so "A=b=c" sets A to "b=c". Each entry needs an '='.
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    env.insert(pair.left(eq), pair.mid(eq + 1));
  }
  return env;
}

void answerStartUp(FakeHelper& fake) {
  fake.answer(QStringLiteral("status"), R"({"app": "VEK Kestrune", "version": "0.2.0",
    "ready": true, "issues": [], "lightroom_running": false,
    "catalog": {"name": "Main", "path": "/Users/me/Pictures/Main.lrcat"},
    "watched": {"path": "/Users/me/Pictures/Auto Import", "exists": true, "waiting": 2, "stuck": 0},
    "cards": [], "free_space": {"free": "120.0 GB"}, "stop_photos_on_card": false})");
  fake.answer(QStringLiteral("settings-get"), R"({"card_prompt": true, "keys": []})");
  fake.answer(QStringLiteral("catalogs"), R"({"current": null, "recent": [], "missing": []})");
  fake.answer(QStringLiteral("doctor"), R"({"summary": {"problems": 0, "warnings": 0,
    "headline": "All good."}, "findings": [], "tips": []})");
}

Finished runToEnd(QProcess& app, int timeoutMs) {
  // A process that is already running, as startApp returns it, is only waited for.
  if (app.state() == QProcess::NotRunning) app.start();
  Finished f;
  // An app that never started keeps the defaults, code -1 and CrashExit, so a check for a normal
  // exit fails.
  if (!app.waitForStarted(10000)) return f;
  if (!app.waitForFinished(timeoutMs)) {
    app.kill();
    // Lets the killed process end before the caller destroys its QProcess.
    app.waitForFinished();
    return f;
  }
  f.code = app.exitCode();
  f.status = app.exitStatus();
  f.stdoutText = QString::fromUtf8(app.readAllStandardOutput());
  f.stderrText = QString::fromUtf8(app.readAllStandardError());
  return f;
}

QProcess* startApp(const QProcessEnvironment& env, const QStringList& args,
                   const QString& workDir) {
  auto* app = new QProcess();
  app->setProgram(QStringLiteral(KESTRUNE_APP_EXECUTABLE));
  app->setArguments(args);
  app->setProcessEnvironment(env);
  if (!workDir.isEmpty()) app->setWorkingDirectory(workDir);
  app->start();
  return app;
}

QProcess* startApp(const FakeHelper& fake, const QStringList& args, const QString& workDir) {
  return startApp(appEnvironment(fake), args, workDir);
}

void stop(QProcess* app) {
  app->terminate();
  // terminate only asks the app to close; after ten seconds without an end it is killed.
  if (!app->waitForFinished(10000)) {
    app->kill();
    app->waitForFinished();
  }
  delete app;
}
