// The built app, run as a user or a CI script would: the smoke-test line, the helper found
// through a copied bundle, and files opened with the app.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/fake_helper.hpp"

namespace {

// The defaults describe an app that never started, and runApp() returns them unchanged in that
// case. The exit code -1 also stands for a crash or a stopped app, so a check for 0 fails on all
// three.
struct AppRun {
  bool finished = false;
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Starts the app with `changes` applied to this test's environment. Waits up to `waitMs` for
// it to exit; an app still running then is stopped (and reported as not finished).
AppRun runApp(const QString& executable, const QMap<QString, QString>& changes,
              const QStringList& unset, int waitMs, const QStringList& args = {},
              const QString& workingDir = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (auto it = changes.begin(); it != changes.end(); ++it) env.insert(it.key(), it.value());
  // Removed after the changes are applied, so a name given in both ends up unset.
  // helperFoundThroughACopiedBundle() relies on this.
  for (const QString& name : unset) env.remove(name);
  QProcess p;
  p.setProcessEnvironment(env);
  if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
  p.start(executable, args);
  AppRun run;
  if (!p.waitForStarted(10000)) return run;
  run.finished = p.waitForFinished(waitMs);
  if (!run.finished) {
    p.kill();
    // Waits again after the kill so that the process is gone and what it had written can still be
    // read below.
    p.waitForFinished(10000);
  } else {
    // After a crash exitCode() has no useful meaning, so it is not passed on.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

// Copies folder by folder and stops at the first failure. An existing target file is a failure,
// since QFile::copy() does not overwrite. Hidden entries are not listed and so not copied.
bool copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  const QDir src(from);
  for (const QFileInfo& info : src.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    const QString target = to + "/" + info.fileName();
    if (info.isDir()) {
      if (!copyTree(info.filePath(), target)) return false;
    } else if (!QFile::copy(info.filePath(), target)) {
      return false;
    }
  }
  return true;
}

// Two issues here and three keys below give the issues=2 and settingsKeys=3 of the expected smoke
// line.
const char* kStatus = R"({"app":"VEK Kestrune","version":"0.2.0","ready":true,
  "issues":[{"level":"warning","message":"a","fix":null},{"level":"info","message":"b","fix":null}]})";
const char* kSettings = R"({"keys":["a","b","c"],"card_prompt":true})";

}  // namespace

// The tests start the real executable as a child process and judge it from outside, by its exit
// code, its output and the calls that the fake helper recorded.
class SmokeTest : public QObject {
  Q_OBJECT

  QTemporaryDir volumes_;

  // The base environment, which some tests then alter. The volumes root is an empty folder, so
  // that drives attached to the machine play no part.
  QMap<QString, QString> smokeEnv(const FakeHelper& fake) {
    return {{"VEK_SMOKE_TEST", "1"},
            {"VEK_CLI_PATH", FakeHelper::script()},
            {"FAKE_DIR", fake.dir()},
            {"VEK_VOLUMES_ROOT", volumes_.path()}};
  }

 private slots:
  void smokeLineWithAWorkingHelper() {
    FakeHelper fake;
    fake.answer("status", kStatus);
    fake.answer("settings-get", kSettings);
    fake.answer("catalogs", "{}");
    const AppRun run = runApp(KESTRUNE_APP_EXECUTABLE, smokeEnv(fake), {}, 60000);
    QVERIFY2(run.finished, run.err.constData());
    QCOMPARE(run.exitCode, 0);
    // The whole output is compared, so anything else printed to standard output fails the test.
    QCOMPARE(run.out, QByteArray("SMOKE app=VEK Kestrune version=0.2.0 ready=true issues=2 "
                                 "settingsKeys=3\n"));
  }

  void smokeLineWithoutAHelper() {
    FakeHelper fake;
    QMap<QString, QString> env = smokeEnv(fake);
    // Nothing was put at this path, so the helper can't be started. The app must still print its
    // line and exit with 0.
    env["VEK_CLI_PATH"] = fake.dir() + "/missing-helper";
    const AppRun run = runApp(KESTRUNE_APP_EXECUTABLE, env, {}, 60000);
    QVERIFY2(run.finished, run.err.constData());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
             QByteArray("SMOKE app=nil version=nil ready=false issues=0 settingsKeys=0\n"));
  }

  void smokeTestOnlyForExactlyOne() {
    FakeHelper fake;
    fake.answer("status", kStatus);
    QMap<QString, QString> env = smokeEnv(fake);
    env["VEK_SMOKE_TEST"] = "true";
    // Any value but 1 starts the app normally, and it is stopped once the 6 seconds are over. Only
    // its output is checked, not how it ended.
    const AppRun run = runApp(KESTRUNE_APP_EXECUTABLE, env, {}, 6000);
    QVERIFY(!run.out.contains("SMOKE"));
  }

  void helperFoundThroughACopiedBundle() {
    FakeHelper fake;
    // Values found nowhere else, so the smoke line proves which helper answered.
    fake.answer("status", R"({"app":"Copied","version":"9","ready":false,"issues":[]})");
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Copy of Kestrune.app");
    QVERIFY(copyTree(KESTRUNE_APP_BUNDLE, bundle));
    QFile plist(bundle + "/Contents/Info.plist");
    QVERIFY(plist.open(QIODevice::ReadOnly));
    QByteArray text = plist.readAll();
    plist.close();
    // Without this check a changed name in the plist would make the replacement do nothing, and
    // the test would go on with the old name.
    QVERIFY(text.contains("<string>sorvane</string>"));
    // The new name has a space and differs from the built one, so the app must read it from the
    // plist of the copy.
    text.replace("<string>sorvane</string>", "<string>stand-in helper</string>");
    QVERIFY(plist.open(QIODevice::WriteOnly | QIODevice::Truncate));
    plist.write(text);
    plist.close();
    const QString helper = bundle + "/Contents/Helpers/stand-in helper";
    QVERIFY(QFile::copy(FakeHelper::script(), helper));
    QFile(helper).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString exe = bundle + "/Contents/MacOS/" + QFileInfo(KESTRUNE_APP_EXECUTABLE).fileName();
    QFile(exe).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    // smokeEnv() names a helper directly; that has to be unset or the one in the bundle would not
    // be looked for.
    const AppRun run = runApp(exe, smokeEnv(fake), {"VEK_CLI_PATH"}, 60000);
    QVERIFY2(run.finished, run.err.constData());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("SMOKE app=Copied version=9 ready=false issues=0 "
                                 "settingsKeys=0\n"));
  }

  void quittingLeavesARunningHelperToFinish() {
    FakeHelper fake;
    // The window's start-up checkup is still running when the smoke test quits.
    fake.answer("doctor", "{}");
    // The helper needs 6 seconds for this command, while the app below gets 5.5 to exit. An app
    // that waited for it would be reported as not finished.
    fake.setFile("doctor.sleep", "6");
    const AppRun run = runApp(KESTRUNE_APP_EXECUTABLE, smokeEnv(fake), {}, 5500);
    QVERIFY2(run.finished, run.err.constData());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(fake.calls().size() >= 4);
    QFile finished(fake.dir() + "/finished.log");
    // Opens the log afresh on each call to read it from the start. A log that does not exist yet
    // counts as not finished.
    const auto doctorFinished = [&finished] {
      if (!finished.open(QIODevice::ReadOnly)) return false;
      const bool done = finished.readAll().split('\n').contains("doctor");
      finished.close();
      return done;
    };
    // Still running now that the app has exited, and done some time later: the helper was neither
    // waited for nor stopped.
    QVERIFY(!doctorFinished());
    QTRY_VERIFY_WITH_TIMEOUT(doctorFinished(), 20000);
  }

  void openedFilesBecomeAbsolutePaths() {
    FakeHelper fake;
    QTemporaryDir cwd;
    // "--force" is a file name here like the others. Relative names are joined to the working
    // directory, so none reaches the helper with a leading dash; the absolute one is passed on
    // unchanged.
    const AppRun run = runApp(KESTRUNE_APP_EXECUTABLE, smokeEnv(fake), {}, 60000,
                              {"--force", "holiday photos/a.jpg", "/abs/b.jpg"}, cwd.path());
    QVERIFY2(run.finished, run.err.constData());
    // Stays empty if the helper was never asked to send files, and the comparison then fails.
    QStringList plan;
    for (const QStringList& call : fake.calls()) {
      if (call.value(0) == "send-files") plan = call;
    }
    QCOMPARE(plan, QStringList({"send-files", "--dry-run", cwd.path() + "/--force",
                                cwd.path() + "/holiday photos/a.jpg", "/abs/b.jpg", "--json"}));
  }
};

// This process needs no display of its own; the app runs as a separate one.
QTEST_GUILESS_MAIN(SmokeTest)
#include "core_smoke_test.moc"
