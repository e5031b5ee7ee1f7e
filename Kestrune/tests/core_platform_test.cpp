// The desktop services of the running app, headless.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMap>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_model.hpp"
#include "core/autostart.hpp"
#include "platform/qt_platform_services.hpp"

// Runs the real Qt services, both directly and through an AppModel, against a temporary config
// directory and small scripts standing in for the desktop's programs. Link tests ask twice, once
// at the service and once through the model, and then compare the log the scripts wrote. The
// environment has to be prepared before the services are used.
class PlatformTest : public QObject {
  Q_OBJECT

  QTemporaryDir config_;

 private slots:
  // Set before any test runs, so the autostart entry lands in the temporary directory and not in
  // the user's own configuration.
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config_.path().toUtf8()); }

  void clipboardReplacesItsText() {
    QtPlatformServices services;
    QGuiApplication::clipboard()->setText("before");
    services.setClipboardText("Ana <ana@example.com>\nProblem: disk full");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("Ana <ana@example.com>\nProblem: disk full"));
  }

  // The desktop's programs are stand-ins on PATH: xdg-mime answers $FAKE_HANDLER as the
  // scheme's handler, xdg-open exits with $FAKE_OPEN_CODE after $FAKE_OPEN_SLEEP seconds;
  // both log their arguments.
  void linksAskTheDesktopForAHandlerFirst_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("programs");  // stand-ins put on PATH
    QTest::addColumn<QString>("handler");
    QTest::addColumn<int>("openCode");
    QTest::addColumn<QString>("openSleep");
    QTest::addColumn<bool>("opened");
    // The calls of a single ask; the test expects them twice.
    QTest::addColumn<QStringList>("calls");
    const QStringList both{"xdg-mime", "xdg-open"};
    const QString query = "xdg-mime query default x-scheme-handler/";
    QTest::newRow("handler and launcher")
        << "tel:+15550100" << both << "org.gnome.Calls.desktop" << 0 << "0" << true
        << QStringList{query + "tel", "xdg-open tel:+15550100"};
    QTest::newRow("no handler")
        << "tel:+15550100" << both << "" << 0 << "0" << false << QStringList{query + "tel"};
    QTest::newRow("a launcher that fails")
        << "sms:+15550100" << both << "org.gnome.Chat.desktop" << 4 << "0" << false
        << QStringList{query + "sms", "xdg-open sms:+15550100"};
    // The launcher sleeps three seconds, longer than the 500 ms limit set in the test, so it
    // counts as opened without waiting for its exit code.
    QTest::newRow("a launcher still running the program")
        << "mailto:ana@example.com" << both << "thunderbird.desktop" << 0 << "3" << true
        << QStringList{query + "mailto", "xdg-open mailto:ana@example.com"};
    QTest::newRow("no xdg-mime: the launcher decides")
        << "tel:1" << QStringList{"xdg-open"} << "" << 3 << "0" << false
        << QStringList{"xdg-open tel:1"};
    QTest::newRow("no desktop programs at all")
        << "tel:1" << QStringList{} << "" << 0 << "0" << false << QStringList{};
    // An empty link is refused before any program is asked, even though both are present.
    QTest::newRow("an empty link") << "" << both << "x.desktop" << 0 << "0" << false
                                   << QStringList{};
  }
  void linksAskTheDesktopForAHandlerFirst() {
    QFETCH(QString, link);
    QFETCH(QStringList, programs);
    QFETCH(QString, handler);
    QFETCH(int, openCode);
    QFETCH(QString, openSleep);
    QFETCH(bool, opened);
    QFETCH(QStringList, calls);
#ifndef __linux__
    QSKIP("the desktop's handlers are asked this way on Linux only");
#endif
    QTemporaryDir bin;
    const QString log = bin.filePath("calls.log");
    // Shell built-ins only: PATH holds nothing but the stand-ins.
    const QByteArray logLine = "printf '%s\\n' \"${0##*/} $*\" >> \"$FAKE_LOG\"\n";
    const QMap<QString, QByteArray> bodies{
        {"xdg-mime", logLine + "printf '%s\\n' \"$FAKE_HANDLER\"\n"},
        {"xdg-open", logLine + "[ \"$FAKE_OPEN_SLEEP\" = 0 ] || /bin/sleep \"$FAKE_OPEN_SLEEP\"\n"
                               "exit \"$FAKE_OPEN_CODE\"\n"}};
    for (const QString& name : programs) {
      QFile f(bin.filePath(name));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("#!/bin/sh\n" + bodies.value(name));
      f.close();
      f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    // Replaced, not extended, so programs installed on the machine can't answer; the row with no
    // programs depends on this.
    qputenv("PATH", bin.path().toUtf8());
    qputenv("FAKE_LOG", log.toUtf8());
    qputenv("FAKE_HANDLER", handler.toUtf8());
    qputenv("FAKE_OPEN_CODE", QByteArray::number(openCode));
    qputenv("FAKE_OPEN_SLEEP", openSleep.toUtf8());

    auto services = std::make_shared<QtPlatformServices>();
    // A launcher that fails within this time counts as not opened; one still running after it
    // counts as opened.
    services->launcherFailMs = 500;
    AppModel model;
    model.setServices(services);
    QGuiApplication::clipboard()->setText("before");
    bool answered = false;
    bool answer = false;
    services->openUrl(link, [&](bool o) {
      answered = true;
      answer = o;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QCOMPARE(answer, opened);

    // Through the model: a link not opened leaves its fallback on the clipboard and says so.
    model.open(link, "call Ana");
    if (opened) {
      // Success leaves nothing to poll for, so the test waits long enough for a failure to have
      // shown: 700 ms is past the 500 ms limit for the slow launcher.
      QTest::qWait(openSleep == "0" ? 300 : 700);
      QVERIFY(!model.problem());
      QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(model.problem().has_value(), 10000);
      QCOMPARE(model.problem()->message,
               QString("Couldn't open that. The details are copied; paste them into a "
                       "message:\n\ncall Ana"));
      QCOMPARE(QGuiApplication::clipboard()->text(), QString("call Ana"));
    }
    // Launchers still running are left to finish; the calls are those of the two asks.
    QTest::qWait(openSleep == "0" ? 100 : 2 * 1000 * openSleep.toInt());
    qputenv("PATH", oldPath);
    QFile f(log);
    QStringList logged;
    if (f.open(QIODevice::ReadOnly))
      logged = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Order counts too: with a handler, the log reads query, open, query, open.
    QCOMPARE(logged, calls + calls);
  }

  void loginItemIsTheAutostartEntryForThisProgram() {
    AppModel model;
    model.setServices(std::make_shared<QtPlatformServices>());
    // Off at first because the temporary config directory holds no entry yet.
    QVERIFY(!model.launchAtLogin());
    model.setLaunchAtLogin(true);
    QVERIFY(model.launchAtLogin());
    QFile entry(Autostart::entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The newline is part of the match, so a longer command that merely begins with this path
    // would fail.
    QVERIFY(entry.readAll().contains(
        "Exec=" + Autostart::quoteExec(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));
    entry.close();
    model.setLaunchAtLogin(false);
    QVERIFY(!model.launchAtLogin());
    QVERIFY(!model.problem());
  }

  void activationShowsTheMainWindow() {
    QMainWindow window;
    QVERIFY(!window.isVisible());
    // The services are given no window; they have to find the hidden one themselves.
    QtPlatformServices().activateApp();
    QVERIFY(window.isVisible());
  }
};

// Unlike the model's tests, these need a full QApplication, because they create a widget and use
// the clipboard.
QTEST_MAIN(PlatformTest)
#include "core_platform_test.moc"
