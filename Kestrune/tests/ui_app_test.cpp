// The built app as a user starts it: snapshot mode, a normal start, files on the command line.
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/fake_helper.hpp"
#include "ui/snapshot.hpp"

namespace {

const QStringList kShots = {"1-dashboard", "2-send-from-photos", "3-import-card", "4-catalogs",
                            "5-checkup"};

// The app's environment: this test's own, the fake helper, offscreen, plus `extra`.
QProcessEnvironment appEnvironment(const FakeHelper& fake, const QStringList& extra = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("VEK_CLI_PATH"), FakeHelper::script());
  env.insert(QStringLiteral("FAKE_DIR"), fake.dir());
  env.remove(QStringLiteral("KR_SNAPSHOT_DIR"));
  env.remove(QStringLiteral("KR_SNAPSHOT_HEIGHT"));
  env.remove(QStringLiteral("VEK_SMOKE_TEST"));
  for (const QString& pair : extra) {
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

struct Finished {
  int code = -1;
  QProcess::ExitStatus status = QProcess::CrashExit;
  QString stderrText;
};

Finished runToEnd(QProcess& app, int timeoutMs) {
  app.start();
  Finished f;
  if (!app.waitForStarted(10000)) return f;
  if (!app.waitForFinished(timeoutMs)) {
    app.kill();
    app.waitForFinished();
    return f;
  }
  f.code = app.exitCode();
  f.status = app.exitStatus();
  f.stderrText = QString::fromUtf8(app.readAllStandardError());
  return f;
}

QProcess* startApp(const FakeHelper& fake, const QStringList& args, const QString& workDir = {}) {
  auto* app = new QProcess();
  app->setProgram(QStringLiteral(KESTRUNE_APP_EXECUTABLE));
  app->setArguments(args);
  app->setProcessEnvironment(appEnvironment(fake));
  if (!workDir.isEmpty()) app->setWorkingDirectory(workDir);
  app->start();
  return app;
}

void stop(QProcess* app) {
  app->terminate();
  if (!app->waitForFinished(10000)) {
    app->kill();
    app->waitForFinished();
  }
  delete app;
}

}  // namespace

class AppTest : public QObject {
  Q_OBJECT

 private slots:
  void snapshotHeight_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("height");
    QTest::newRow("unset") << QByteArray() << 640;
    QTest::newRow("whole") << QByteArray("900") << 900;
    QTest::newRow("fraction rounds") << QByteArray("700.6") << 701;
    QTest::newRow("plus sign") << QByteArray("+480") << 480;
    QTest::newRow("exponent") << QByteArray("1e3") << 1000;
    QTest::newRow("not a number") << QByteArray("tall") << 640;
    QTest::newRow("trailing text") << QByteArray("900px") << 640;
    QTest::newRow("leading space") << QByteArray(" 900") << 640;
    QTest::newRow("empty") << QByteArray("") << 640;
    QTest::newRow("zero") << QByteArray("0") << 640;
    QTest::newRow("negative") << QByteArray("-5") << 640;
    QTest::newRow("infinite") << QByteArray("inf") << 640;
    QTest::newRow("nan") << QByteArray("nan") << 640;
    QTest::newRow("huge is capped") << QByteArray("1e300") << Snapshot::kMaxHeight;
    QTest::newRow("tiny rounds to one") << QByteArray("0.2") << 1;
  }
  void snapshotHeight() {
    QFETCH(QByteArray, value);
    QFETCH(int, height);
    if (QTest::currentDataTag() == QLatin1String("unset"))
      qunsetenv("KR_SNAPSHOT_HEIGHT");
    else
      qputenv("KR_SNAPSHOT_HEIGHT", value);
    QCOMPARE(Snapshot::height(), height);
    qunsetenv("KR_SNAPSHOT_HEIGHT");
  }

  void snapshotWritesFivePages_data() {
    QTest::addColumn<QString>("height");
    QTest::addColumn<int>("expected");
    QTest::newRow("default") << QString() << 640;
    QTest::newRow("900") << "900" << 900;
  }
  void snapshotWritesFivePages() {
    QFETCH(QString, height);
    QFETCH(int, expected);
    FakeHelper fake;
    answerStartUp(fake);
    QTemporaryDir out;
    // An older picture of the same name is replaced.
    QImage old(10, 10, QImage::Format_RGB32);
    old.fill(Qt::red);
    QVERIFY(old.save(out.filePath(QStringLiteral("1-dashboard.png"))));

    QProcess app;
    app.setProgram(QStringLiteral(KESTRUNE_APP_EXECUTABLE));
    QStringList extra{QStringLiteral("KR_SNAPSHOT_DIR=") + out.path()};
    if (!height.isEmpty()) extra << QStringLiteral("KR_SNAPSHOT_HEIGHT=") + height;
    app.setProcessEnvironment(appEnvironment(fake, extra));
    const Finished f = runToEnd(app, 90000);
    QCOMPARE(f.status, QProcess::NormalExit);
    QCOMPARE(f.code, 0);
    QVERIFY2(!f.stderrText.contains(QStringLiteral("couldn't write")), qPrintable(f.stderrText));

    QStringList names = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names, QStringList({"1-dashboard.png", "2-send-from-photos.png", "3-import-card.png",
                                 "4-catalogs.png", "5-checkup.png"}));
    for (const QString& name : kShots) {
      const QString path = out.filePath(name + QStringLiteral(".png"));
      QCOMPARE(QImageReader(path).format(), QByteArray("png"));
      QCOMPARE(QImageReader(path).size(), QSize(980, expected));
      // The detail column's padding is cream; the sidebar is not.
      const QImage image(path);
      QCOMPARE(image.pixelColor(230, 8).rgb(), QColor(244, 237, 223).rgb());
      QVERIFY(image.pixelColor(100, expected / 2).rgb() != QColor(244, 237, 223).rgb());
    }
    // The snapshot's own refresh and checkup, once each, and no other start-up runs.
    QCOMPARE(fake.commandWords(), QStringLiteral("status settings catalogs doctor"));
  }

  void snapshotIntoAMissingFolderStillExitsZero() {
    FakeHelper fake;
    answerStartUp(fake);
    QTemporaryDir base;
    const QString missing = base.filePath(QStringLiteral("not-there"));
    QProcess app;
    app.setProgram(QStringLiteral(KESTRUNE_APP_EXECUTABLE));
    app.setProcessEnvironment(appEnvironment(fake, {QStringLiteral("KR_SNAPSHOT_DIR=") + missing}));
    const Finished f = runToEnd(app, 90000);
    QCOMPARE(f.code, 0);
    QVERIFY(!QFileInfo::exists(missing));
    // One line per page that could not be written, naming its file.
    for (const QString& name : kShots)
      QVERIFY2(f.stderrText.contains(QStringLiteral("couldn't write ") + missing +
                                     QLatin1Char('/') + name + QStringLiteral(".png")),
               qPrintable(f.stderrText));
  }

  void normalStartRefreshesThenChecks() {
    FakeHelper fake;
    answerStartUp(fake);
    QProcess* app = startApp(fake, {});
    QVERIFY(app->waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(fake.calls().size() >= 4, 30000);
    QTest::qWait(300);
    QCOMPARE(fake.commandWords(), QStringLiteral("status settings catalogs doctor"));
    QCOMPARE(fake.calls().at(1), (QStringList{"settings", "get", "--json"}));
    QCOMPARE(app->state(), QProcess::Running);  // nothing ends the app but Quit
    stop(app);
  }

  void filesOnTheCommandLineArePlannedAsAbsolutePaths() {
    FakeHelper fake;
    answerStartUp(fake);
    fake.answer(QStringLiteral("send-files"), R"({"requested": 1})");
    QTemporaryDir cwd;
    const QString here = QDir(cwd.path()).canonicalPath();
    QProcess* app = startApp(fake,
                             {QStringLiteral("shoot day.jpg"), QStringLiteral("--force"),
                              QStringLiteral("/abs/IMG_1.CR3")},
                             here);
    QVERIFY(app->waitForStarted(10000));
    QStringList plan;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const QStringList& call : fake.calls())
            if (call.value(0) == QLatin1String("send-files")) plan = call;
          return !plan.isEmpty();
        }(),
        30000);
    QCOMPARE(plan, (QStringList{"send-files", "--dry-run", here + QStringLiteral("/shoot day.jpg"),
                                here + QStringLiteral("/--force"), "/abs/IMG_1.CR3", "--json"}));
    stop(app);
  }
};

QTEST_GUILESS_MAIN(AppTest)
#include "ui_app_test.moc"
