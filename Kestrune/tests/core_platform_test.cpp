// The desktop services of the running app, headless.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_model.hpp"
#include "core/autostart.hpp"
#include "core/qt/qt_platform_services.hpp"

class PlatformTest : public QObject {
  Q_OBJECT

  QTemporaryDir config_;

 private slots:
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config_.path().toUtf8()); }

  void clipboardReplacesItsText() {
    QtPlatformServices services;
    QGuiApplication::clipboard()->setText("before");
    services.setClipboardText("Ana <ana@example.com>\nProblem: disk full");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("Ana <ana@example.com>\nProblem: disk full"));
  }

  void linksThatCannotOpenFallBackToTheClipboard() {
    // Nothing here can open a tel: link, and an empty link is no link.
    AppModel model;
    model.setServices(std::make_shared<QtPlatformServices>());
    QVERIFY(!QtPlatformServices().openUrl(""));
    model.open(QString("tel:+15550100"), "call Ana");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("call Ana"));
    QVERIFY(model.problem());
    QVERIFY(model.problem()->message.endsWith("\n\ncall Ana"));
  }

  void loginItemIsTheAutostartEntryForThisProgram() {
    AppModel model;
    model.setServices(std::make_shared<QtPlatformServices>());
    QVERIFY(!model.launchAtLogin());
    model.setLaunchAtLogin(true);
    QVERIFY(model.launchAtLogin());
    QFile entry(Autostart::entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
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
    QtPlatformServices().activateApp();
    QVERIFY(window.isVisible());
  }
};

QTEST_MAIN(PlatformTest)
#include "core_platform_test.moc"
