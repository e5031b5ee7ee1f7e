// The built app as a user starts it: snapshot mode, a normal start, files on the command line.
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/app_process.hpp"
#include "support/fake_helper.hpp"
#include "window/snapshot.hpp"

namespace {

// File names without ".png", listed in the order QDir::Name sorts them.
const QStringList kShots = {"1-dashboard", "2-send-from-photos", "3-import-card", "4-catalogs",
                            "5-checkup"};

}  // namespace

// Checks how the snapshot height is read inside this process, then runs the built app as a child.
// Each of those tests has its own FakeHelper, so the logged calls belong to that test's app alone.
class AppTest : public QObject {
  Q_OBJECT

 private slots:
  // A value that is not wholly a positive, finite number falls back to 640. The others are rounded
  // and kept between 1 and Snapshot::kMaxHeight: "700.6" gives 701, and "0.2" gives 1, not 0.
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
    // The "unset" and "empty" rows both carry no bytes, so the row's name decides whether the
    // variable is removed or set to nothing.
    if (QTest::currentDataTag() == QLatin1String("unset"))
      qunsetenv("KR_SNAPSHOT_HEIGHT");
    else
      qputenv("KR_SNAPSHOT_HEIGHT", value);
    QCOMPARE(Snapshot::height(), height);
    // A failed QCOMPARE returns before this line. The next row sets or removes the variable
    // itself, and appEnvironment removes it for the child.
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
    // At 10 by 10 pixels, this picture would fail the size check below if the app left it in
    // place.
    old.fill(Qt::red);
    QVERIFY(old.save(out.filePath(QStringLiteral("1-dashboard.png"))));

    QProcess app;
    app.setProgram(QStringLiteral(KESTRUNE_APP_EXECUTABLE));
    QStringList extra{QStringLiteral("KR_SNAPSHOT_DIR=") + out.path()};
    // For the default row the variable is left out altogether, not passed empty.
    if (!height.isEmpty()) extra << QStringLiteral("KR_SNAPSHOT_HEIGHT=") + height;
    app.setProcessEnvironment(appEnvironment(fake, extra));
    const Finished f = runToEnd(app, 90000);
    // After a timeout or a failed start, runToEnd reports CrashExit, so this check stops the test
    // before it looks at the pictures.
    QCOMPARE(f.status, QProcess::NormalExit);
    QCOMPARE(f.code, 0);
    QVERIFY2(!f.stderrText.contains(QStringLiteral("couldn't write")), qPrintable(f.stderrText));

    QStringList names = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    // Comparing the whole list also shows that the app left no other files in the folder.
    QCOMPARE(names, QStringList({"1-dashboard.png", "2-send-from-photos.png", "3-import-card.png",
                                 "4-catalogs.png", "5-checkup.png"}));
    for (const QString& name : kShots) {
      const QString path = out.filePath(name + QStringLiteral(".png"));
      QCOMPARE(QImageReader(path).format(), QByteArray("png"));
      QCOMPARE(QImageReader(path).size(), QSize(980, expected));
      // The detail column's padding is cream; the sidebar is not.
      const QImage image(path);
      // Both points are checked on every page, so a picture in one flat colour fails one of them.
      // With a height of 640 the sidebar point is (100, 320), with 900 it is (100, 450).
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
    // Zero also rules out a timeout and a failed start, which both leave the code at -1.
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
    // Declared after `fake`, so the app is stopped before the fixture folder it uses is deleted.
    RunningApp app(startApp(fake, {}));
    QVERIFY(app->waitForStarted(10000));
    // The wait accepts more than four runs, so a surplus one fails in the comparison below, which
    // shows the words, and not as a bare timeout.
    QTRY_VERIFY_WITH_TIMEOUT(fake.calls().size() >= 4, 30000);
    // Gives an unwanted fifth run time to reach the log.
    QTest::qWait(300);
    QCOMPARE(fake.commandWords(), QStringLiteral("status settings catalogs doctor"));
    QCOMPARE(fake.calls().at(1), (QStringList{"settings", "get", "--json"}));
    QCOMPARE(app->state(), QProcess::Running);  // nothing ends the app but Quit
  }

  void filesOnTheCommandLineArePlannedAsAbsolutePaths() {
    FakeHelper fake;
    answerStartUp(fake);
    fake.answer(QStringLiteral("send-files"), R"({"requested": 1})");
    QTemporaryDir cwd;
    // The temporary path can contain a symbolic link, as on macOS, while the child may see its
    // working directory with links resolved. Using the canonical path on both sides lets the
    // strings match.
    const QString here = QDir(cwd.path()).canonicalPath();
    // Names that look like the toolkit's options are files too; the toolkit never sees them
    // ("-platform c.jpg" would end the app, "-reverse" turn its layout around).
    RunningApp app(startApp(
        fake,
        {QStringLiteral("shoot day.jpg"), QStringLiteral("--force"), QStringLiteral("-reverse"),
         QStringLiteral("-style"), QStringLiteral("b.jpg"), QStringLiteral("-platform"),
         QStringLiteral("c.jpg"), QStringLiteral("/abs/IMG_1.CR3")},
        here));
    QVERIFY(app->waitForStarted(10000));
    QStringList plan;
    // The log is read anew on each try, because the plan may come before or after the start-up
    // runs. If there are several send-files runs, the last one is kept.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const QStringList& call : fake.calls())
            if (call.value(0) == QLatin1String("send-files")) plan = call;
          return !plan.isEmpty();
        }(),
        30000);
    // Names keep their order, and relative ones get the working directory in front: "--force"
    // becomes `here` plus "/--force", which can no longer be taken for an option. The path that is
    // already absolute stays as it was given.
    QStringList expected{QStringLiteral("send-files"), QStringLiteral("--dry-run")};
    for (const char* name :
         {"shoot day.jpg", "--force", "-reverse", "-style", "b.jpg", "-platform", "c.jpg"})
      expected << here + QLatin1Char('/') + QLatin1String(name);
    expected << QStringLiteral("/abs/IMG_1.CR3") << QStringLiteral("--json");
    QCOMPARE(plan, expected);
    QCOMPARE(app->state(), QProcess::Running);
  }
};

// The windows live in the child process, so this program needs only an event loop for QProcess and
// the timed waits, and no display.
QTEST_GUILESS_MAIN(AppTest)
#include "ui_app_test.moc"
