// The main window: its start-up task on every appearance, files opened with the app (on the
// command line, from a later launch, or as the system's file-open events), the card question
// bringing a closed window back, and the keyboard going to what it shows over its pages.
#include <QApplication>
#include <QDir>
#include <QFileOpenEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "core/app_model.hpp"
#include "core/fake_platform_services.hpp"
#include "core/mount_watcher.hpp"
#include "support/fake_helper.hpp"
#include "support/model_fixture.hpp"
#include "ui/theme.hpp"
#include "window/content_view.hpp"
#include "window/files_sheet.hpp"
#include "window/problem_sheet.hpp"
#include "window/main_window.hpp"
#include "window/menu_bar_content.hpp"

class MainWindowTest : public ModelTest {
  Q_OBJECT

 private slots:
  void initTestCase() {
    applyAppearance(*qApp);
    // Tests close the window and then bring it back in the same process; with Qt's default,
    // closing the last visible window would quit the application.
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void init() { makeModel(); }

  // Each window is a local of its test function, so it is already destroyed when the model it
  // refers to is dropped here.
  void cleanup() { dropModel(); }

  void startUpTaskOnEveryAppearance() {
    MainWindow window(*model_);
    int runs = 0;
    window.setStartUpTask([&] { ++runs; });
    QCOMPARE(window.windowTitle(), QStringLiteral("VEK Kestrune"));
    QCOMPARE(window.content()->minimumSize(), QSize(860, 600));
    QCOMPARE(window.menuBar()->actions().value(0), window.appMenu()->menuAction());

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(runs, 1);
    window.show();  // already showing: not a new appearance
    QCOMPARE(runs, 1);

    // Closing only hides the window; showing it again is a new appearance.
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    window.present();
    QVERIFY(window.isVisible());
    QCOMPARE(runs, 2);
  }

  void theStartUpTaskRefreshesThenChecks() {
    FakeHelper fake;
    // A value inherited from the shell that runs the tests would otherwise be visible to the task.
    qunsetenv("KR_SNAPSHOT_DIR");
    runStartUpTask(*model_);
    // The first three words are what Refresh alone produces in the menu test; doctor is the check
    // that comes after them.
    QTRY_COMPARE_WITH_TIMEOUT(fake.commandWords(),
                              QStringLiteral("status settings catalogs doctor"), 20000);
    // The fake helper is a local, so the runs must have ended before it goes out of scope.
    QTRY_COMPARE_WITH_TIMEOUT(CLI::runsInFlight(), 0, 20000);
  }

  void aCardQuestionBringsTheWindowBack() {
    MainWindow window(*model_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.close();
    model_->setInsertedCard(QStringLiteral("/Volumes/EOS_DIGITAL"));
    // Checked without waiting: the window has to be back by the time setInsertedCard() returns,
    // while the alert may follow later and is polled for.
    QVERIFY(window.isVisible());
    QTRY_VERIFY(window.content()->cardAlert());
    model_->setInsertedCard(std::nullopt);
  }

  void openedFilesBecomeAbsoluteFileUrls() {
    const QString here = QDir::currentPath();
    // Five arguments give four URLs, because the empty one is dropped. "--dry-run" counts as a
    // file name and gets the current directory in front, so it can't be read as an option later.
    // With /home/u as the current directory, "../up.jpg" becomes /home/up.jpg.
    const QList<QUrl> files =
        openedFiles({QStringLiteral("a b.jpg"), QString(), QStringLiteral("--dry-run"),
                     QStringLiteral("/x/y.CR3"), QStringLiteral("../up.jpg")});
    QCOMPARE(
        files,
        (QList<QUrl>{QUrl::fromLocalFile(here + QStringLiteral("/a b.jpg")),
                     QUrl::fromLocalFile(here + QStringLiteral("/--dry-run")),
                     QUrl::fromLocalFile(QStringLiteral("/x/y.CR3")),
                     QUrl::fromLocalFile(QDir::cleanPath(here + QStringLiteral("/../up.jpg")))}));
  }

  void openingFilesShowsTheDashboardAndThePlan() {
    FakeHelper fake;
    fake.answer(QStringLiteral("send-files"), R"({"requested": 2})");
    // Starts away from the dashboard, so that the page comparison below proves a change.
    model_->setPage(Page::settings);
    MainWindow window(*model_);
    const QList<QUrl> files = {QUrl::fromLocalFile(QStringLiteral("/p/1.jpg")),
                               QUrl::fromLocalFile(QStringLiteral("/p/2.jpg"))};
    openFiles(*model_, files, window);
    QCOMPARE(model_->page(), Page(Page::dashboard));
    QCOMPARE(model_->pendingFiles(), files);
    QVERIFY(window.isVisible());
    QCOMPARE(services_->activations, 1);
    QTRY_VERIFY(window.content()->filesSheet());
    QTRY_VERIFY(!model_->filePlan().isNull());
    // The plan is a send-files run with --dry-run, and the URLs are passed as plain local paths in
    // the order they were opened.
    QCOMPARE(fake.calls().value(0),
             (QStringList{"send-files", "--dry-run", "/p/1.jpg", "/p/2.jpg", "--json"}));
    model_->setPendingFiles({});
    QTRY_COMPARE_WITH_TIMEOUT(CLI::runsInFlight(), 0, 20000);
  }

  // What the system opens with the app (macOS sends one event per file, one after the
  // other) becomes one plan of all of them, as if they were opened on the command line.
  void fileOpenEventsArePlannedTogether() {
    FakeHelper fake;
    fake.answer(QStringLiteral("send-files"), R"({"requested": 2})");
    model_->setPage(Page::settings);
    MainWindow window(*model_);
    // Declared after the window its callback captures, so it is destroyed first and can't call
    // back into a dead window.
    FileOpenEvents events([&](const QList<QUrl>& files) { openFiles(*model_, files, window); });
    for (const QString& file : {QStringLiteral("/p/1.jpg"), QStringLiteral("rel 2.jpg")}) {
      QFileOpenEvent event(file);
      QVERIFY(QCoreApplication::sendEvent(qApp, &event));
    }
    // A web link is no local file; the exact list compared below shows that it isn't added to the
    // two files.
    QFileOpenEvent link(QUrl(QStringLiteral("https://example.com/x.jpg")));
    QCoreApplication::sendEvent(qApp, &link);

    // The pending files are not expected right after the last event, so this waits for them to
    // arrive.
    QTRY_VERIFY(!model_->pendingFiles().isEmpty());
    const QString relative = QDir::currentPath() + QStringLiteral("/rel 2.jpg");
    QCOMPARE(model_->pendingFiles(), (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/p/1.jpg")),
                                                  QUrl::fromLocalFile(relative)}));
    QCOMPARE(model_->page(), Page(Page::dashboard));
    QVERIFY(window.isVisible());
    QCOMPARE(services_->activations, 1);
    QTRY_VERIFY(!model_->filePlan().isNull());
    // Leaves time for a second plan to start; the comparison of the whole call list then proves
    // that two events led to one run.
    QTest::qWait(100);
    QCOMPARE(fake.calls(),
             (QList<QStringList>{{"send-files", "--dry-run", "/p/1.jpg", relative, "--json"}}));
    model_->setPendingFiles({});
  }

  void aLaunchWithoutFilesOnlyBringsTheWindowBack() {
    FakeHelper fake;
    model_->setPage(Page::settings);
    MainWindow window(*model_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.close();
    openFiles(*model_, {}, window);
    QVERIFY(window.isVisible());
    QCOMPARE(services_->activations, 1);
    QCOMPARE(model_->page(), Page(Page::settings));
    // An empty call list would also match just before a run starts, so a wrongly started one gets
    // time to appear.
    QTest::qWait(100);
    QCOMPARE(fake.calls(), QList<QStringList>());
  }

  // A sheet or alert that appears as the window comes forward (files handed over, a card
  // inserted) answers the keyboard at once, although the window was raised last.
  void whatTheWindowShowsTakesTheKeys_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::newRow("the files sheet, Escape") << "files" << int(Qt::Key_Escape) << "";
    QTest::newRow("the card alert, Return") << "card" << int(Qt::Key_Return) << "importButton";
    QTest::newRow("the problem sheet, Return") << "problem" << int(Qt::Key_Return) << "okButton";
  }
  void whatTheWindowShowsTakesTheKeys() {
    QFETCH(QString, shown);
    QFETCH(int, key);
    QFETCH(QString, focus);
    FakeHelper fake;
    fake.answer(QStringLiteral("send-files"), R"({"requested": 1})");
    MainWindow window(*model_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto sheet = [&]() -> QWidget* {
      if (shown == QLatin1String("files")) return window.content()->filesSheet();
      if (shown == QLatin1String("card")) return window.content()->cardAlert();
      return window.content()->problemSheet();
    };
    // As a later launch's files and a card's question come: the sheet, then the window raised.
    if (shown == QLatin1String("files")) {
      openFiles(*model_, {QUrl::fromLocalFile(QStringLiteral("/p/1.jpg"))}, window);
    } else {
      if (shown == QLatin1String("card"))
        model_->setInsertedCard(QStringLiteral("/Volumes/EOS_DIGITAL"));
      else
        model_->setProblem(Problem::make(QStringLiteral("Couldn't send.")));
      window.present();
    }
    QVERIFY(sheet());
    QTRY_COMPARE(QGuiApplication::focusWindow(), sheet()->windowHandle());
    QTest::qWait(200);  // and it stays there
    QCOMPARE(QGuiApplication::focusWindow(), sheet()->windowHandle());
    if (!focus.isEmpty()) QCOMPARE(QApplication::focusWidget()->objectName(), focus);

    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key(key));
    QTRY_VERIFY(!sheet());
    if (shown == QLatin1String("card")) QCOMPARE(model_->page(), Page(Page::card));
    // The keys go back to the window, and not to the shade it lifted.
    QTRY_COMPARE(QGuiApplication::focusWindow(), window.windowHandle());
    QWidget* focused = window.focusWidget();
    QVERIFY(!focused || focused->isVisible());
  }

  void theQuitKeyQuitsFromTheWindow() {
    MainWindow window(*model_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // Qt matches shortcuts against the active window, so the key press has to wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy quit(window.appMenu()->quitAction(), &QAction::triggered);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quit.count(), 1);
  }
};

QTEST_MAIN(MainWindowTest)
#include "window_main_window_test.moc"
