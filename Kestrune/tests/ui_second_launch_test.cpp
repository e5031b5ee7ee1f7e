// The built app launched again while it runs: one app per session, whatever the timing, and
// the smoke test and snapshot mode apart from it.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "support/app_process.hpp"
#include "support/fake_helper.hpp"
#include "support/planted_server.hpp"

namespace {

bool startedUp(const FakeHelper& fake) {
  return fake.commandWords() == QLatin1String("status settings catalogs doctor");
}

}  // namespace

class SecondLaunchTest : public QObject {
  Q_OBJECT

  // Each test's apps share a runtime folder of their own.
  std::unique_ptr<QTemporaryDir> runtime_;

  QProcessEnvironment env(const FakeHelper& fake, const QStringList& extra = {}) const {
    return appEnvironment(
        fake, QStringList{QStringLiteral("XDG_RUNTIME_DIR=") + runtime_->path()} + extra);
  }
  // The app launched with nothing to open, answered by `fake`, once it has started up; the
  // calls of its start-up are then forgotten. Null when it didn't start up.
  RunningApp startUp(FakeHelper& fake) const {
    answerStartUp(fake);
    RunningApp app(startApp(env(fake), {}));
    if (!QTest::qWaitFor([&] { return startedUp(fake); }, 30000)) return nullptr;
    fake.clearCalls();
    return app;
  }
  QString socket() const { return runtime_->filePath(QStringLiteral("kestrune-instance")); }

 private slots:
  void init() { runtime_ = std::make_unique<QTemporaryDir>(); }

  void aSecondLaunchHandsItsFilesToTheFirst() {
    FakeHelper fake;
    fake.answer(QStringLiteral("send-files"), R"({"requested": 2})");
    RunningApp first = startUp(fake);
    QVERIFY(first);

    QTemporaryDir cwd;
    const QString there = QDir(cwd.path()).canonicalPath();
    QProcess second;
    second.setProgram(QStringLiteral(KESTRUNE_APP_EXECUTABLE));
    second.setArguments({QStringLiteral("shoot day.jpg"), QStringLiteral("-reverse"),
                         QStringLiteral("/abs/IMG_1.CR3")});
    second.setProcessEnvironment(env(fake));
    second.setWorkingDirectory(there);
    QElapsedTimer clock;
    clock.start();
    const Finished f = runToEnd(second, 20000);
    QCOMPARE(f.status, QProcess::NormalExit);
    QCOMPARE(f.code, 0);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.stdoutText, QString());

    // The first app plans the files, made absolute against the second launch's folder; the
    // second launch ran nothing of its own.
    QTRY_COMPARE_WITH_TIMEOUT(fake.filePlans().size(), 1, 20000);
    QCOMPARE(fake.filePlans().at(0),
             (QStringList{there + QStringLiteral("/shoot day.jpg"),
                          there + QStringLiteral("/-reverse"), QStringLiteral("/abs/IMG_1.CR3")}));
    QTest::qWait(500);
    QCOMPARE(fake.commandWords(), QStringLiteral("send-files"));
    QCOMPARE(first->state(), QProcess::Running);
  }

  void anAppThatCrashedLeavesNothingInTheWay() {
    FakeHelper fake;
    RunningApp crashed = startUp(fake);
    QVERIFY(crashed);
    crashed->kill();
    crashed->waitForFinished();
    crashed.reset();
    QVERIFY(QFileInfo::exists(socket()));  // left behind, served by nobody

    RunningApp next = startUp(fake);
    QVERIFY(next);
    QProcess third;
    third.setProgram(QStringLiteral(KESTRUNE_APP_EXECUTABLE));
    third.setArguments({QStringLiteral("/p/1.jpg")});
    third.setProcessEnvironment(env(fake));
    QCOMPARE(runToEnd(third, 20000).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(fake.filePlans(), (QList<QStringList>{{"/p/1.jpg"}}), 20000);
    QCOMPARE(next->state(), QProcess::Running);
  }

  void twoLaunchesAtOnceMakeOneApp() {
    FakeHelper fake;
    answerStartUp(fake);
    RunningApp a(startApp(env(fake), {QStringLiteral("/p/a.jpg")}));
    RunningApp b(startApp(env(fake), {QStringLiteral("/p/b.jpg")}));
    // One of them hands its file to the other and ends. The other plans its own file; the one
    // handed over waits until that plan's sheet is closed, and takes nothing's place.
    QTRY_VERIFY_WITH_TIMEOUT(
        (a->state() == QProcess::NotRunning) != (b->state() == QProcess::NotRunning), 30000);
    QProcess* ended = a->state() == QProcess::NotRunning ? a.get() : b.get();
    QProcess* running = ended == a.get() ? b.get() : a.get();
    QCOMPARE(ended->exitStatus(), QProcess::NormalExit);
    QCOMPARE(ended->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(fake.filePlans().size(), 1, 30000);
    QCOMPARE(fake.filePlans().at(0),
             QStringList{running == a.get() ? QStringLiteral("/p/a.jpg") : QStringLiteral("/p/b.jpg")});
    QTest::qWait(500);
    QCOMPARE(fake.filePlans().size(), 1);
    QCOMPARE(running->state(), QProcess::Running);
  }

  void aLaunchTrustsNoOtherUsersSocket() {
    if (::geteuid() != 0) QSKIP("needs root to make another user's folders");
    const uid_t other = 4242;
    QTemporaryDir runtime;
    QTemporaryDir temp;
    const QString own = temp.filePath(QStringLiteral("kestrune-") + QString::number(::geteuid()));
    QVERIFY(QDir().mkdir(own));
    QVERIFY(::chown(QFile::encodeName(own).constData(), other, other) == 0);
    QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0777) == 0);
    PlantedServer inRuntime(runtime.filePath(QStringLiteral("kestrune-instance")));
    PlantedServer inTemp(own + QStringLiteral("/kestrune-instance"));
    QVERIFY(inRuntime.listening() && inTemp.listening());

    FakeHelper fake;
    answerStartUp(fake);
    fake.answer(QStringLiteral("send-files"), R"({"requested": 1})");
    RunningApp app(startApp(
        appEnvironment(fake, {QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path(),
                              QStringLiteral("TMPDIR=") + temp.path()}),
        {QStringLiteral("/p/private.jpg")}));
    QTRY_COMPARE_WITH_TIMEOUT(fake.filePlans(), (QList<QStringList>{{"/p/private.jpg"}}), 30000);
    QCOMPARE(app->state(), QProcess::Running);
    QCOMPARE(inRuntime.received(), QByteArray());
    QCOMPARE(inTemp.received(), QByteArray());
    QCOMPARE(inRuntime.callers() + inTemp.callers(), 0);
    const QString said = QString::fromUtf8(app->readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("VEK Kestrune runs on its own, without one app per "
                                          "user: ") + own + QStringLiteral(": owned by another user")),
             qPrintable(said));
  }

  void smokeAndSnapshotRunsStandApart() {
    FakeHelper fake;
    RunningApp first = startUp(fake);
    QVERIFY(first);

    // With an app running, each still does its own work with its own runs and ends by itself.
    FakeHelper own;
    answerStartUp(own);
    QTemporaryDir shots;
    const QStringList modes[] = {{QStringLiteral("VEK_SMOKE_TEST=1")},
                                 {QStringLiteral("KR_SNAPSHOT_DIR=") + shots.path()}};
    for (const QStringList& mode : modes) {
      QProcess app;
      app.setProgram(QStringLiteral(KESTRUNE_APP_EXECUTABLE));
      app.setArguments({QStringLiteral("/p/1.jpg")});
      app.setProcessEnvironment(env(own, mode));
      const Finished f = runToEnd(app, 90000);
      QCOMPARE(f.code, 0);
      QVERIFY(!own.calls().isEmpty());
    }
    QVERIFY(QFileInfo::exists(shots.filePath(QStringLiteral("5-checkup.png"))));
    QCOMPARE(fake.calls(), QList<QStringList>());
    first.reset();

    // A smoke test serves no later launch: that one starts as the app.
    QProcess smoke;
    smoke.setProgram(QStringLiteral(KESTRUNE_APP_EXECUTABLE));
    smoke.setProcessEnvironment(env(own, {QStringLiteral("VEK_SMOKE_TEST=1")}));
    smoke.start();
    QVERIFY(smoke.waitForStarted(10000));
    fake.clearCalls();
    RunningApp later(startApp(env(fake), {QStringLiteral("/p/2.jpg")}));
    QTRY_COMPARE_WITH_TIMEOUT(fake.filePlans(), (QList<QStringList>{{"/p/2.jpg"}}), 30000);
    QCOMPARE(runToEnd(smoke, 30000).code, 0);
    QCOMPARE(later->state(), QProcess::Running);
  }
};

QTEST_GUILESS_MAIN(SecondLaunchTest)
#include "ui_second_launch_test.moc"
