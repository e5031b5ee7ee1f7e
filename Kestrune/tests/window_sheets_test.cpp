// The sheets on a small screen (980 x 640): a 200-character file name, 60 failed files, a
// long unbroken word and a 10 MB error text. Each sheet stays on the screen with its buttons
// in view, and Quit still works while one is open.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "core/app_model.hpp"
#include "core/fake_platform_services.hpp"
#include "core/mount_watcher.hpp"
#include "support/fake_helper.hpp"
#include "support/model_fixture.hpp"
#include "support/screens.hpp"
#include "support/visible_texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "ui/wrapping_text.hpp"
#include "window/content_view.hpp"
#include "window/files_sheet.hpp"
#include "window/main_window.hpp"
#include "window/menu_bar_content.hpp"
#include "window/problem_sheet.hpp"

namespace {

const QString longName = QString(196, QLatin1Char('A')) + QStringLiteral(".CR3");

QByteArray failures(int n) {
  QByteArray items;
  for (int i = 1; i <= n; ++i) {
    const QString name = i == 1 ? longName : QStringLiteral("IMG_%1.CR3").arg(i);
    if (i > 1) items += ',';
    items += "{\"name\": \"" + name.toUtf8() + "\", \"reason\": \"disk full\"}";
  }
  return items;
}

QPushButton* button(QWidget* root, const char* name) {
  return root->findChild<QPushButton*>(QString::fromLatin1(name));
}

// The sheet lies on its screen, and so does every button named, shown whole inside the sheet
// (not scrolled away, not cut off).
void verifyOnScreen(QDialog* sheet, const QList<const char*>& buttons) {
  const QRect screen = sheet->screen()->availableGeometry();
  QVERIFY2(screen.contains(sheet->frameGeometry()),
           qPrintable(QStringLiteral("sheet %1,%2 %3x%4 on a %5x%6 screen")
                          .arg(sheet->x())
                          .arg(sheet->y())
                          .arg(sheet->width())
                          .arg(sheet->height())
                          .arg(screen.width())
                          .arg(screen.height())));
  for (const char* name : buttons) {
    QPushButton* b = button(sheet, name);
    QVERIFY2(b && b->isVisible(), name);
    const QRect inSheet(b->mapTo(sheet, QPoint(0, 0)), b->size());
    QVERIFY2(sheet->rect().contains(inSheet), name);
    // Nothing between the button and the sheet clips it: no scroll area holds it.
    for (QWidget* w = b->parentWidget(); w != sheet; w = w->parentWidget())
      QVERIFY2(!qobject_cast<QScrollArea*>(w), name);
  }
}

// No text in the sheet is wider than the sheet: long words wrap instead.
void verifyNothingWider(QDialog* sheet) {
  for (QWidget* w : sheet->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(sheet) || qobject_cast<QScrollBar*>(w)) continue;
    QVERIFY2(w->width() <= sheet->width(), qPrintable(w->metaObject()->className()));
  }
}

}  // namespace

class SheetsTest : public ModelTest {
  Q_OBJECT

  std::unique_ptr<MainWindow> window_;

  ContentView* view() { return window_->content(); }

  void makeWindow() {
    window_ = std::make_unique<MainWindow>(*model_);
    window_->resize(980, 640);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

 private slots:
  void initTestCase() {
    applyAppearance(*qApp);
    QApplication::setQuitOnLastWindowClosed(false);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(980, 640));
  }

  void init() { makeModel(); }

  void cleanup() {
    window_.reset();
    dropModel();
  }

  void filesSheetWithALongNameAndSixtyFailures() {
    model_->setFileResult(JSON::decodeOrNull(
        "{\"ok\": false, \"message\": \"Sent 0 of 60 photos.\", \"failed\": [" + failures(60) +
        "]}"));
    makeWindow();
    QTRY_VERIFY(view()->filesSheet());
    FilesSheet* sheet = view()->filesSheet();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    verifyOnScreen(sheet, {"doneButton"});
    verifyNothingWider(sheet);
    QStringList texts;
    for (const QString& t : textsOf(sheet)) texts << withoutBreakMarks(t);
    QVERIFY(texts.contains(QStringLiteral("• ") + longName + QStringLiteral(": disk full")));
    QVERIFY(texts.contains(QStringLiteral("…and 10 more (see Activity).")));
    // The list scrolls, down to its last line.
    QScrollBar* bar = sheet->findChild<QScrollArea*>()->verticalScrollBar();
    QVERIFY(bar->isVisible() && bar->maximum() > 0);

    // Done is the default button: Return closes the sheet and clears the result.
    QVERIFY(button(sheet, "doneButton")->isDefault());
    QTest::keyClick(sheet, Qt::Key_Return);
    QTRY_VERIFY(!view()->filesSheet());
    QVERIFY(model_->fileResult().isNull());
    // The pages take keys again: the window's focus is not left on the hidden shade.
    QWidget* focus = window_->focusWidget();
    QVERIFY(!focus || focus->isVisible());
  }

  // A plan that turns into a long result grows the sheet where it stands: it stays on screen.
  void planTurningIntoALongResult() {
    model_->setPendingFiles({QUrl::fromLocalFile(QStringLiteral("/a.jpg"))});
    model_->setFilePlan(JSON::decodeOrNull(R"({"requested": 60})"));
    makeWindow();
    QTRY_VERIFY(view()->filesSheet());
    FilesSheet* sheet = view()->filesSheet();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // Where a window manager would have put the small sheet: low on the screen.
    sheet->move(sheet->x(), 400);
    QTRY_COMPARE(sheet->frameGeometry().top(), 400);
    model_->setFileResult(JSON::decodeOrNull(
        "{\"ok\": false, \"message\": \"Sent 0.\", \"failed\": [" + failures(60) + "]}"));
    QTRY_VERIFY(sheet->screen()->availableGeometry().contains(sheet->frameGeometry()));
    verifyOnScreen(sheet, {"doneButton"});
  }

  void planWithALongCatalogNote() {
    model_->setPendingFiles({QUrl::fromLocalFile(QStringLiteral("/a.jpg"))});
    model_->setFilePlan(JSON::decodeOrNull(
        "{\"requested\": 1, \"destination\": {\"catalog_note\": \"Going into " + longName.toUtf8() +
        "\"}}"));
    makeWindow();
    QTRY_VERIFY(view()->filesSheet());
    FilesSheet* sheet = view()->filesSheet();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    verifyOnScreen(sheet, {"cancelButton", "sendButton"});
    verifyNothingWider(sheet);
  }

  // Whether the plan comes into a sheet still looking for photos or opens the sheet, the sheet
  // is as tall as its lines: the heading at the top padding, each line as tall as its text,
  // no empty line, no room between the lines beyond their spacing.
  void planSheetHasNoEmptyRoom_data() {
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<bool>("whileLooking");
    const QByteArray note =
        R"({"requested": 3, "estimate_bytes": 0,
            "destination": {"catalog_note": "Going into the Lightroom catalog: Family"}})";
    const QByteArray bare = R"({"requested": 3, "estimate_bytes": 0})";
    const QByteArray lines = R"({"requested": 3, "estimate_bytes": 0,
        "dropped_by_pair_policy": 2, "skipped": [{"path": "/a/.DS_Store"}],
        "destination": {"catalog_note": "Going into the Lightroom catalog: Family"}})";
    QTest::newRow("catalog note, into a sheet looking") << note << true;
    QTest::newRow("no catalog note, into a sheet looking") << bare << true;
    QTest::newRow("RAW+JPEG and skipped lines, into a sheet looking") << lines << true;
    QTest::newRow("catalog note, at once") << note << false;
    QTest::newRow("no catalog note, at once") << bare << false;
  }
  void planSheetHasNoEmptyRoom() {
    QFETCH(QByteArray, plan);
    QFETCH(bool, whileLooking);
    model_->setPendingFiles({QUrl::fromLocalFile(QStringLiteral("/a.jpg")),
                             QUrl::fromLocalFile(QStringLiteral("/b.jpg"))});
    if (!whileLooking) model_->setFilePlan(JSON::decodeOrNull(plan));
    makeWindow();
    QTRY_VERIFY(view()->filesSheet());
    FilesSheet* sheet = view()->filesSheet();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    if (whileLooking) {
      QTRY_VERIFY(textsOf(sheet).contains(QStringLiteral("Looking for photos in 2 item(s)…")));
      model_->setFilePlan(JSON::decodeOrNull(plan));
    }
    QTRY_VERIFY(button(sheet, "sendButton")->isVisible());
    // Whatever the sheet still has to lay out, it does now.
    QTest::qWait(100);

    QList<QLabel*> lines;
    int buttonsTop = sheet->height();
    for (const VisibleText& t : visibleTexts(sheet)) {
      if (auto* label = qobject_cast<QLabel*>(t.widget.data())) lines.append(label);
      if (auto* b = qobject_cast<QPushButton*>(t.widget.data()))
        buttonsTop = std::min(buttonsTop, b->mapTo(sheet, QPoint(0, 0)).y());
    }
    QVERIFY(lines.size() >= 3);
    const auto top = [sheet](QWidget* w) { return w->mapTo(sheet, QPoint(0, 0)).y(); };
    QCOMPARE(lines.first()->text(), QStringLiteral("Send files to Lightroom"));
    QCOMPARE(top(lines.first()), Sheet::kPadding);
    int above = Sheet::kPadding - 12;
    for (QLabel* label : lines) {
      const QString name = label->text();
      QVERIFY2(!name.isEmpty(), "an empty line");
      const int needed =
          label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
      QVERIFY2(label->height() == needed, qPrintable(QStringLiteral("%1: %2 px tall for %3 px of text")
                                                         .arg(name)
                                                         .arg(label->height())
                                                         .arg(needed)));
      const int gap = top(label) - above;
      QVERIFY2(gap <= 12, qPrintable(QStringLiteral("%1 px above %2").arg(gap).arg(name)));
      above = top(label) + label->height();
    }
    QVERIFY2(buttonsTop - above <= 12,
             qPrintable(QStringLiteral("%1 px above the buttons").arg(buttonsTop - above)));
  }

  // A 50-character support name: the Call button keeps the start of the name and loses its
  // end, never clipped at both sides, and stays inside the sheet.
  void theCallButtonShortensALongName() {
    makeWindow();
    const QString name = QStringLiteral("Studio Support Desk of the Northern Photo Guild UK");
    QCOMPARE(name.size(), 50);
    const JSON support = JSON::decodeOrNull(
        QStringLiteral(R"({"label": "%1", "call": "tel:1", "text": "sms:1", "email": "mailto:a@b.c"})")
            .arg(name)
            .toUtf8());
    model_->setProblem(Problem::make(QStringLiteral("Disk full"), support));
    QTRY_VERIFY(view()->problemSheet());
    ProblemSheet* sheet = view()->problemSheet();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    verifyOnScreen(sheet, {"callButton", "textButton", "emailButton"});
    auto* call = qobject_cast<ElidingButton*>(button(sheet, "callButton"));
    QVERIFY(call);
    const QString shown = call->shownText();
    QVERIFY2(shown.startsWith(QStringLiteral("Call Studio Support Desk")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(shown));
    QVERIFY(call->fontMetrics().horizontalAdvance(shown) < call->width());
    QCOMPARE(call->text(), QStringLiteral("Call ") + name);
  }

  void problemSheetWithALongWord_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("cut");
    QTest::newRow("a long unbroken word")
        << QStringLiteral("Couldn't read ") + QString(300, QLatin1Char('x')) << false;
    QString huge;
    huge.reserve(10 * 1024 * 1024);
    while (huge.size() < 10 * 1024 * 1024)
      huge += QStringLiteral("exiftool: Warning: [minor] Bad MakerNotes offset 0x") +
              QString::number(huge.size(), 16) + QLatin1Char('\n');
    QTest::newRow("10 MB") << huge << true;
  }
  void problemSheetWithALongWord() {
    QFETCH(QString, message);
    QFETCH(bool, cut);
    makeWindow();
    const JSON support = JSON::decodeOrNull(
        R"({"label": "Ana", "call": "tel:1", "text": "sms:1", "email": "mailto:a@b.c"})");
    QElapsedTimer clock;
    clock.start();
    model_->setProblem(Problem::make(message, support));
    QTRY_VERIFY(view()->problemSheet());
    ProblemSheet* sheet = view()->problemSheet();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QCoreApplication::processEvents();
    const qint64 ms = clock.elapsed();
    qInfo("problem sheet for %lld characters shown in %lld ms",
          static_cast<long long>(message.size()), static_cast<long long>(ms));
    QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
    verifyOnScreen(sheet, {"callButton", "textButton", "emailButton", "copyDetailsButton",
                           "okButton"});
    verifyNothingWider(sheet);
    QVERIFY(button(sheet, "okButton")->isDefault());

    const QStringList texts = textsOf(sheet);
    if (cut) {
      QCOMPARE(texts.value(1).size(), ProblemSheet::kShownChars + 1);
      QVERIFY(message.startsWith(texts.value(1).chopped(1)));
      QVERIFY(texts.value(1).endsWith(QStringLiteral("…")));
      QCOMPARE(texts.value(2), QStringLiteral("Only the first %1 of %2 characters are shown. Copy "
                                              "details copies the whole message.")
                                   .arg(ProblemSheet::kShownChars)
                                   .arg(message.size()));
    } else {
      QCOMPARE(texts.value(1), message);
    }
    // Copy details copies all of it.
    QTest::mouseClick(button(sheet, "copyDetailsButton"), Qt::LeftButton);
    QCOMPARE(services_->clipboard.size(), message.size());
    QVERIFY(services_->clipboard == message);
  }

  // The same text as a helper's standard error: from the run's end to the sheet on screen.
  void tenMegabytesOfErrorText() {
    FakeHelper fake;
    QByteArray text;
    text.reserve(10 * 1024 * 1024 + 100);
    while (text.size() < 10 * 1024 * 1024) text += "Warning: something odd in a file\n";
    fake.setFile(QStringLiteral("send-files.stderr"), text);
    fake.answer(QStringLiteral("send-files"), QByteArray(), 1);
    makeWindow();
    QElapsedTimer clock;
    clock.start();
    model_->receive({QUrl::fromLocalFile(QStringLiteral("/a.jpg"))});
    QTRY_VERIFY_WITH_TIMEOUT(view()->problemSheet(), 60000);
    QVERIFY(QTest::qWaitForWindowExposed(view()->problemSheet()));
    QCoreApplication::processEvents();
    const qint64 ms = clock.elapsed();
    qInfo("10 MB of error text: sheet shown %lld ms after the run started",
          static_cast<long long>(ms));
    QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
    QCOMPARE(model_->problem()->message.size(), text.size() - 1);
  }

  // Quit, by its key and from the menu, while a sheet, or a dialog on a page, is open.
  void quitWithASheetOpen_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("problem sheet") << "problem";
    QTest::newRow("files sheet") << "files";
    QTest::newRow("card alert") << "card";
  }
  void quitWithASheetOpen() {
    QFETCH(QString, what);
    makeWindow();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QWidget* open = nullptr;
    if (what == "problem") {
      model_->setProblem(Problem::make(QStringLiteral("Disk full")));
      QTRY_VERIFY(view()->problemSheet());
      open = view()->problemSheet();
    } else if (what == "files") {
      model_->setFileResult(JSON::decodeOrNull(R"({"ok": true, "message": "Sent 1 photo."})"));
      QTRY_VERIFY(view()->filesSheet());
      open = view()->filesSheet();
    } else {
      model_->setInsertedCard(QStringLiteral("/Volumes/EOS"));
      QTRY_VERIFY(view()->cardAlert());
      open = view()->cardAlert();
    }
    clickSettingsUnder(open);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model_->page(), Page::dashboard);
    quitsWhileOpen(open);
  }

  // A page's confirmation box keeps the pages from input, as a sheet does, and leaves Quit
  // usable.
  void quitWithAConfirmationOpen() {
    model_->setCatalogs(JSON::decodeOrNull(R"({
      "current": {"name": "Family", "path": "/Users/me/Family.lrcat"},
      "recent": [{"name": "Family", "path": "/Users/me/Family.lrcat", "exists": true},
                 {"name": "Work", "path": "/Volumes/Work/Work.lrcat", "exists": true}],
      "missing": []})"));
    model_->setPage(Page::catalogs);
    makeWindow();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTRY_VERIFY(window_->findChild<QPushButton*>(QStringLiteral("switchButton-1")));
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("switchButton-1")),
                      Qt::LeftButton);
    auto* open = window_->findChild<QMessageBox*>(QStringLiteral("switchConfirmation"));
    QVERIFY(open);
    clickSettingsUnder(open);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model_->page(), Page::catalogs);
    quitsWhileOpen(open);

    // Cancelled, the box takes its shade with it.
    QTest::keyClick(open, Qt::Key_Escape);
    QTRY_VERIFY(!window_->findChild<QMessageBox*>(QStringLiteral("switchConfirmation")));
    QTRY_VERIFY(!window_->findChild<QWidget*>(QStringLiteral("sheetShade"))->isVisible());
  }

 private:
  // With `open` shown and active, clicks the sidebar's Settings row through the window system.
  void clickSettingsUnder(QWidget* open) {
    QVERIFY(QTest::qWaitForWindowExposed(open));
    QCOMPARE(window_->focusWidget()->objectName(), QStringLiteral("sheetShade"));
    open->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(open));
    // The pages under the sheet take no clicks, as under a modal sheet.
    QListWidget* sidebar = view()->sidebar();
    const QRect settingsRow = sidebar->visualItemRect(sidebar->item(5));
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {},
                      sidebar->viewport()->mapTo(window_.get(), settingsRow.center()));
    QTest::qWait(100);
  }

  // Quit, by its key and from the window's menu bar, while `open` is.
  void quitsWhileOpen(QWidget* open) {
    QSignalSpy quit(window_->appMenu()->quitAction(), &QAction::triggered);
    QTest::keyClick(open, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quit.count(), 1);

    // The menu in the window's menu bar still opens, and its Quit works. The click goes
    // through the window system, which holds it back from a window a modal dialog shadows.
    QMenuBar* bar = window_->menuBar();
    const QRect title = bar->actionGeometry(window_->appMenu()->menuAction());
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {},
                      bar->mapTo(window_.get(), title.center()));
    QTRY_VERIFY(window_->appMenu()->isVisible());
    window_->appMenu()->setActiveAction(window_->appMenu()->quitAction());
    QTest::keyClick(window_->appMenu(), Qt::Key_Return);
    QTRY_COMPARE(quit.count(), 2);
  }
};

int main(int argc, char** argv) {
  // A small laptop's screen, so the sheets have to fit it.
  return execOnScreens({{QStringLiteral("small"), QRect(0, 0, 980, 640)}}, argc, argv, [&] {
    SheetsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
  });
}

#include "window_sheets_test.moc"
