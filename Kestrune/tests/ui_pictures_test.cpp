// The sheets, the alert, the menu and the window as drawn: no text is cut off, and each
// picture is written to KESTRUNE_PICTURES_DIR (when set) for a person to look at.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_model.hpp"
#include "core/fake_platform_services.hpp"
#include "core/mount_watcher.hpp"
#include "support/fake_helper.hpp"
#include "support/screens.hpp"
#include "ui/theme.hpp"
#include "window/content_view.hpp"
#include "window/files_sheet.hpp"
#include "window/main_window.hpp"
#include "window/menu_bar_content.hpp"
#include "window/problem_sheet.hpp"

namespace {

// Whether `w` lies within `root`'s width (a sheet's content may scroll, but never sideways).
bool withinWidth(QWidget* w, QWidget* root) {
  // Mapping the left edge into `root` takes in every parent between the two, a scroll area's
  // offset included, so depth doesn't matter. In a sheet 520 wide, a label at x 20 may be at most
  // 500 wide.
  const int x = w->mapTo(root, QPoint(0, 0)).x();
  return x >= 0 && x + w->width() <= root->width();
}

// Every visible label and button in `root` has room for its whole text.
void verifyNothingCut(QWidget* root) {
  // A failed check returns from this helper only. The test that called it is marked as failed but
  // goes on, so the picture of the cut text is still saved.
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(root) || label->text().isEmpty()) continue;
    const QSize size = label->size();
    // The height a wrapping label needs depends on the width it was given, so it is asked for that
    // width. Its size hint is only a preferred shape, which is also why the width is compared just
    // for labels that don't wrap.
    const int needed =
        label->wordWrap() ? label->heightForWidth(size.width()) : label->sizeHint().height();
    QVERIFY2(size.height() >= needed, qPrintable(label->text()));
    if (!label->wordWrap())
      QVERIFY2(size.width() >= label->sizeHint().width(), qPrintable(label->text()));
    QVERIFY2(withinWidth(label, root), qPrintable(label->text()));
  }
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(root) || button->text().isEmpty()) continue;
    QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
    QVERIFY2(withinWidth(button, root), qPrintable(button->text()));
  }
}

// Gives the items joined by commas without the array's brackets, which the caller adds; 0 gives an
// empty string. The number takes the place of %1, so the second item is named
// Wedding_2024_2_final_edit.CR3.
QString longItems(int n) {
  QString items;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) items += QLatin1Char(',');
    items +=
        QStringLiteral(
            R"j({"name": "Wedding_2024_%1_final_edit.CR3", "reason": "The disk is full (needs 42.0 MB more)"})j")
            .arg(i);
  }
  return items;
}

}  // namespace

class PicturesTest : public QObject {
  Q_OBJECT

  QTemporaryDir scratch_;
  // Set once in initTestCase. Without the variable it is the scratch folder, which is deleted with
  // this object, so the pictures don't outlast the run.
  QString dir_;
  std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();

  // Draws the widget itself into a pixmap rather than copying the screen, so another window on top
  // doesn't show. A picture of the same name is overwritten.
  void save(QWidget* w, const QString& name) {
    QVERIFY(w->grab().save(QDir(dir_).filePath(name + QStringLiteral(".png")), "PNG"));
  }

 private slots:
  // Runs once before the tests: the appearance has to be in place before a widget is built and
  // measured, and the folder has to exist before the first save.
  void initTestCase() {
    applyAppearance(*qApp);
    dir_ = qEnvironmentVariable("KESTRUNE_PICTURES_DIR", scratch_.path());
    QDir().mkpath(dir_);
  }

  // An empty byte array means that part is not given to the model. A row with `support` shows the
  // problem sheet and its `busy` is not used; the other rows show the files sheet.
  void sheets_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QByteArray>("support");
    QTest::addColumn<bool>("busy");

    QTest::newRow("files-waiting")
        << "files-waiting" << QByteArray() << QByteArray() << QByteArray() << true;
    QTest::newRow("files-plan")
        << "files-plan"
        << QByteArray(
               R"j({"requested": 1234, "estimate_bytes": 48200000000, "dropped_by_pair_policy": 12,
             "skipped": [1, 2, 3], "destination": {"catalog_note":
             "Going into the Lightroom catalog: Weddings and Portraits 2024 (Main Library)"}})j")
        << QByteArray() << QByteArray() << false;
    QTest::newRow("files-sending")
        << "files-sending" << QByteArray(R"({"requested": 3, "estimate_bytes": 1500000,
             "destination": {"catalog_note": "Going into the Lightroom catalog: Main"}})")
        << QByteArray() << QByteArray() << true;
    // 54 is 1,234 less 1,180, and the list has as many items. With 50 failures listed by the
    // sheet, 4 are left for its closing line.
    QTest::newRow("files-result")
        << "files-result" << QByteArray()
        << ("{\"ok\": false, \"message\": \"Sent 1,180 of 1,234 photos (1,190 files) to "
            "Lightroom's "
            "Auto Import folder. 54 couldn't be sent; see below.\", \"failed\": [" +
            longItems(54).toUtf8() + "]}")
        << QByteArray() << false;
    QTest::newRow("problem")
        << "problem" << QByteArray() << QByteArray()
        << QByteArray(
               R"({"label": "Studio Help Desk", "call": "tel:+15550100", "text": "sms:+15550100",
             "email": "mailto:help@example.com", "clipboard": "x"})")
        << false;
  }
  void sheets() {
    QFETCH(QString, name);
    QFETCH(QByteArray, plan);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, support);
    QFETCH(bool, busy);
    AppModel model;
    model.setMountWatcher(nullptr);
    model.setServices(services_);
    ContentView view(model);
    view.resize(980, 680);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWidget* sheet = nullptr;
    if (!support.isEmpty()) {
      model.setProblem(Problem::make(
          QStringLiteral("Couldn't copy IMG_0001.CR3 to /Users/me/Pictures/Lightroom Auto Import: "
                         "No space left on device. Free some space on that drive and try again."),
          JSON::decodeOrNull(support)));
      sheet = view.problemSheet();
    } else {
      // The view is already showing, so the sheet follows each of these changes live. It is
      // fetched below without a wait, so the view has to create it within the setters.
      model.setPendingFiles(
          {QUrl::fromLocalFile(QStringLiteral("/a")), QUrl::fromLocalFile(QStringLiteral("/b"))});
      if (!plan.isEmpty()) model.setFilePlan(JSON::decodeOrNull(plan));
      if (!result.isEmpty()) model.setFileResult(JSON::decodeOrNull(result));
      model.setBusy(busy);
      // Of the rows, only files-sending has both a plan and `busy`; files-waiting is busy before
      // there is a plan, so it gets no progress.
      if (busy && !plan.isEmpty())
        model.setProgress(
            ProgressEvent{QStringLiteral("copy"), 1, 3, QStringLiteral("Copying 1 of 3")});
      sheet = view.filesSheet();
    }
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // Lets the event loop finish outstanding layout work, as the sizes read next would otherwise
    // be those from before it.
    QTest::qWait(50);
    QCOMPARE(sheet->width(), 520);
    verifyNothingCut(sheet);
    save(sheet, name);
    // Everything is cleared whichever branch ran, so the sheet is closed through the model while
    // the view and the model both still exist.
    model.setBusy(false);
    model.setPendingFiles({});
    model.setFileResult(JSON());
    model.setProblem(std::nullopt);
  }

  void cardAlert() {
    AppModel model;
    model.setMountWatcher(nullptr);
    ContentView view(model);
    view.resize(980, 680);
    view.show();
    model.setInsertedCard(QStringLiteral("/Volumes/EOS_DIGITAL"));
    QVERIFY(view.cardAlert());
    QVERIFY(QTest::qWaitForWindowExposed(view.cardAlert()));
    verifyNothingCut(view.cardAlert());
    save(view.cardAlert(), QStringLiteral("card-alert"));
    model.setInsertedCard(std::nullopt);
  }

  void menuAndWindow() {
    AppModel model;
    model.setMountWatcher(nullptr);
    // An ampersand marks a shortcut letter in Qt's menu and button texts, and <b> looks like
    // markup, so the pictures show whether the name is drawn as written.
    model.setStatus(JSON::decodeOrNull(R"({"ready": true, "catalog": {"name": "R&D <b>"},
        "watched": {"waiting": 12}, "cards": [{"name": "EOS"}]})"));
    MainWindow window(model);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.content()->size(), QSize(980, 680));
    QCOMPARE(window.windowTitle(), QStringLiteral("VEK Kestrune"));
    save(&window, QStringLiteral("window"));

    // Every page in the window, busy, with nothing cut off at the window's first size.
    FakeHelper fake;
    model.setBusy(true);
    for (const Page& page : Page::allCases()) {
      model.setPage(page);
      QTest::qWait(20);
      verifyNothingCut(window.content()->currentPage());
      save(&window, QStringLiteral("window-") + page.rawValue().toLower().replace(' ', '-'));
    }
    model.setBusy(false);
    // `fake` is declared last and so destroyed first. Helper runs started by the pages must be
    // over by then, or they would outlive the helper that answers them.
    QTRY_COMPARE_WITH_TIMEOUT(CLI::runsInFlight(), 0, 20000);

    MenuBarContent* menu = window.appMenu();
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    save(menu, QStringLiteral("menu"));
    menu->hide();
  }
};

// Stands in for QTEST_MAIN so that the tests run on the given screen: 980 by 680 leaves 300 by 120
// of it free. The test object lives inside the callback, and the result of the tests becomes the
// exit code.
int main(int argc, char** argv) {
  // Room for the window at its first size.
  return execOnScreens({{QStringLiteral("laptop"), QRect(0, 0, 1280, 800)}}, argc, argv, [&] {
    PicturesTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
  });
}
#include "ui_pictures_test.moc"
