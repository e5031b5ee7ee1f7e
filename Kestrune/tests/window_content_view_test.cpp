// The main window's content against the fake helper: drops, the files sheet from plan to
// result, the problem sheet and its support links, the sidebar, the busy bar, the card alert.
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "core/app_model.hpp"
#include "core/fake_platform_services.hpp"
#include "core/mount_watcher.hpp"
#include "support/fake_helper.hpp"
#include "support/model_fixture.hpp"
#include "support/visible_texts.hpp"
#include "support/widgets.hpp"
#include "ui/result_text.hpp"
#include "ui/theme.hpp"
#include "pages/card_view.hpp"
#include "window/busy_bar.hpp"
#include "window/content_view.hpp"
#include "window/files_sheet.hpp"
#include "window/problem_sheet.hpp"

namespace {

// The tests compare this list whole, so a button too many or in another place fails them just as a
// missing one does.
QStringList buttonTexts(QWidget* root) {
  QStringList texts;
  for (const VisibleText& t : visibleTexts(root))
    if (t.kind == QLatin1String("button")) texts.append(t.text);
  return texts;
}

// Looks through all descendants by object name and finds hidden buttons too. A null `root` or an
// unknown name gives null, so callers check the sheet first.
QAbstractButton* button(QWidget* root, const char* name) {
  return root ? root->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
}

// Every label with a text shows it as plain text: no document text is ever markup.
void verifyPlainText(QWidget* root) {
  // A QLabel left at its default format guesses, and takes a text with tags for rich text. The
  // format is therefore checked even where the present text has no tags. A failure ends this
  // helper, not the test that called it.
  for (QLabel* label : root->findChildren<QLabel*>())
    if (!label->text().isEmpty())
      QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
}

// Gives the items without the array's brackets, for the caller to wrap: 2 gives IMG_1.CR3 and
// IMG_2.CR3 with one comma between them, 0 gives nothing.
QByteArray failedItems(int n) {
  QByteArray items;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) items += ',';
    items += "{\"name\": \"IMG_" + QByteArray::number(i) + ".CR3\", \"reason\": \"disk full\"}";
  }
  return items;
}

}  // namespace

// Each test, and each data row, gets a new model from init() and builds the view itself, so it can
// choose whether the model is filled before or after the view exists. A test that needs the helper
// makes its FakeHelper before the view.
class ContentViewTest : public ModelTest {
  Q_OBJECT

  std::unique_ptr<ContentView> view_;

  // The check at the end returns from here only; `view_` is set either way, so the test that
  // called this goes on with a view.
  void makeView() {
    view_ = std::make_unique<ContentView>(*model_);
    view_->resize(980, 680);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
  }

 private slots:
  void initTestCase() { applyAppearance(*qApp); }

  void init() { makeModel(); }

  void cleanup() {
    // The view holds a reference to the model, so it has to be destroyed first.
    view_.reset();
    dropModel();
  }

  // Follows one drop through both runs of the helper: a dry run fills the plan, Send runs the same
  // files for real and fills the result, and Done clears the model again.
  void dropPlanSendAndDone() {
    FakeHelper fake;
    fake.answer(QStringLiteral("send-files"), R"({
      "ok": true, "requested": 12, "estimate_bytes": 1500000, "dropped_by_pair_policy": 2,
      "skipped": ["a.txt", "b.txt", ".hidden"], "failed": [],
      "destination": {"catalog_note": "Going into the Lightroom catalog: <i>Main</i> & Co"},
      "message": "Ready to send 12 photos"})");
    // The answer has to take a moment, or the plan could replace the waiting text before it is
    // read below. The delay is not taken away, so the send is slow enough to be seen as busy too.
    fake.setFile(QStringLiteral("send-files.sleep"), "0.3");
    makeView();

    // Three of the four are local, so the sheet counts 3 and the web address never reaches the
    // helper. The space must not split a path, and a file named like an option stays an absolute
    // path.
    const QList<QUrl> files = {QUrl::fromLocalFile(QStringLiteral("/shoot/a b.CR3")),
                               QUrl(QStringLiteral("https://example.com/x.jpg")),
                               QUrl::fromLocalFile(QStringLiteral("/shoot/Day 2")),
                               QUrl::fromLocalFile(QStringLiteral("/shoot/--force"))};
    drop(view_.get(), files);
    QTRY_VERIFY(view_->filesSheet());
    FilesSheet* sheet = view_->filesSheet();
    QVERIFY(textsOf(sheet).contains(QStringLiteral("Looking for photos in 3 item(s)…")));

    QTRY_VERIFY(!model_->filePlan().isNull());
    QCOMPARE(fake.calls().size(), 1);
    QCOMPARE(fake.calls().at(0), (QStringList{"send-files", "--dry-run", "/shoot/a b.CR3",
                                              "/shoot/Day 2", "/shoot/--force", "--json"}));
    // The whole text of the sheet is compared, so the plan's own "message" must not appear.
    // 1500000 bytes reads as 1.5 MB, counted in thousands, and the skipped line gives the length
    // of the "skipped" list, not its names.
    QCOMPARE(textsOf(sheet),
             (QStringList{"Send files to Lightroom", "12 photos/videos found (1.5 MB).",
                          "2 left out by your RAW+JPEG setting.",
                          "3 items skipped (not photos, hidden, libraries or catalogs).",
                          "Going into the Lightroom catalog: <i>Main</i> & Co",
                          "Copies are sent. Your original files stay exactly where they are.",
                          "Cancel", "Send 12"}));
    verifyPlainText(sheet);

    // The send: a report that is not ok, with more failures than the list shows.
    fake.answer(QStringLiteral("send-files"),
                "{\"ok\": false, \"message\": \"Sent 10 of 61 <b>photos</b>.\", \"failed\": [" +
                    failedItems(51) + "]}",
                2);
    // The plan and the send use the same command word, so the new answer and this progress line
    // must be in place before the click, and only after the plan has been read.
    fake.setFile(
        QStringLiteral("send-files.progress"),
        R"({"done":4,"event":"progress","message":"Copying 4 of 61","phase":"copy","total":61})"
        "\n");
    // The same pointer is used again after the click, so the sheet must switch this button off
    // rather than replace it when the model turns busy.
    QAbstractButton* send = button(sheet, "sendButton");
    QVERIFY(send && send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton);
    // While it runs: Send is off and the busy bar under the plan shows.
    QTRY_VERIFY(model_->busy());
    QVERIFY(!send->isEnabled());
    QVERIFY(sheet->findChild<BusyBar*>()->isVisibleTo(sheet));

    // The report lands in the result although it is not ok and the exit code is 2. A failure with
    // an "error" instead goes to the problem sheet, as failedPlanShowsTheProblemWithItsLinks
    // checks.
    QTRY_VERIFY(!model_->fileResult().isNull());
    QCOMPARE(fake.calls().at(1), (QStringList{"send-files", "/shoot/a b.CR3", "/shoot/Day 2",
                                              "/shoot/--force", "--json", "--progress"}));
    QTRY_VERIFY(!model_->busy());
    // The sheet that showed the plan now shows the result; closing it and opening another would
    // leave `sheet` dangling for the checks below.
    QCOMPARE(view_->filesSheet(), sheet);
    const QStringList result = textsOf(sheet);
    QCOMPARE(result.value(0), QStringLiteral("Send files to Lightroom"));
    QCOMPARE(result.value(1), QStringLiteral("Sent 10 of 61 <b>photos</b>."));
    QCOMPARE(result.value(2), QStringLiteral("Not sent:"));
    QCOMPARE(result.value(3), QStringLiteral("• IMG_1.CR3: disk full"));
    // Three lines come before the second failure, so IMG_n stands at n + 2 and IMG_50 at 52. Of 51
    // failures 50 are listed and 1 is counted: 3 + 50 + 2 makes 55 texts. value() gives an empty
    // string past the end, so a short list fails the comparison instead of crashing.
    QCOMPARE(result.value(52), QStringLiteral("• IMG_50.CR3: disk full"));
    QCOMPARE(result.value(53), QStringLiteral("…and 1 more (see Activity)."));
    QCOMPARE(result.value(54), QStringLiteral("Done"));
    QCOMPARE(result.size(), 55);
    auto* resultText = sheet->findChild<ResultText*>();
    QVERIFY(resultText);
    QCOMPARE(resultText->color(), vekWarn);
    QCOMPARE(resultText->symbol(), QStringLiteral("exclamationmark.circle.fill"));
    verifyPlainText(sheet);

    QTest::mouseClick(button(sheet, "doneButton"), Qt::LeftButton);
    QTRY_VERIFY(!view_->filesSheet());
    QVERIFY(model_->fileResult().isNull());
    QVERIFY(model_->pendingFiles().isEmpty());
  }

  // `texts` leaves out the title, which is the same for each plan and is cut off with mid(1)
  // before the comparison.
  void planStates_data() {
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("sendEnabled");
    // Missing numbers read as 0, and the lines about left out files, skipped items and the catalog
    // are dropped instead of shown empty. With 0 files there is nothing to send, so Send is off.
    QTest::newRow("empty plan")
        << QByteArray("{}")
        << QStringList{"0 photos/videos found (Zero KB).",
                       "Copies are sent. Your original files stay exactly where they are.",
                       "Cancel", "Send 0"}
        << false;
    // 999 is just below the first thousand and stays in bytes. A count of 0 and an empty list drop
    // their lines in the same way as missing ones.
    QTest::newRow("nothing left out")
        << QByteArray(R"({"requested": 1, "estimate_bytes": 999, "dropped_by_pair_policy": 0,
                         "skipped": [], "destination": {"catalog_note": "Note"}})")
        << QStringList{"1 photos/videos found (999 bytes).", "Note",
                       "Copies are sent. Your original files stay exactly where they are.",
                       "Cancel", "Send 1"}
        << true;
  }
  void planStates() {
    QFETCH(QByteArray, plan);
    QFETCH(QStringList, texts);
    QFETCH(bool, sendEnabled);
    // The model is filled before there is a view, so the sheet has to come from the state the view
    // finds, not from a change it hears of.
    model_->setPendingFiles({QUrl::fromLocalFile(QStringLiteral("/a.jpg"))});
    model_->setFilePlan(JSON::decodeOrNull(plan));
    makeView();
    QTRY_VERIFY(view_->filesSheet());
    QCOMPARE(textsOf(view_->filesSheet()).mid(1), texts);
    QCOMPARE(button(view_->filesSheet(), "sendButton")->isEnabled(), sendEnabled);
    // Busy: Send is off, whatever the plan.
    model_->setBusy(true);
    // Only the row with a file to send proves anything here, as Send is already off for the empty
    // plan.
    QVERIFY(!button(view_->filesSheet(), "sendButton")->isEnabled());
    model_->setBusy(false);

    // Cancel empties the pending files and the sheet goes.
    QTest::mouseClick(button(view_->filesSheet(), "cancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!view_->filesSheet());
    QVERIFY(model_->pendingFiles().isEmpty());
  }

  // Starts from a finished send, where both the pending files and the result are set. Closing has
  // to clear both: either one left behind would be stale state for the next drop.
  void closingTheSheetClearsBoth() {
    model_->setPendingFiles({QUrl::fromLocalFile(QStringLiteral("/a.jpg"))});
    model_->setFileResult(JSON::decodeOrNull(R"({"ok": true, "message": "Sent 1 photo."})"));
    makeView();
    QTRY_VERIFY(view_->filesSheet());
    auto* resultText = view_->filesSheet()->findChild<ResultText*>();
    QCOMPARE(resultText->color(), vekGood);
    QCOMPARE(resultText->symbol(), QStringLiteral("checkmark.circle.fill"));
    // Escape, as any other way to close it.
    QTest::keyClick(view_->filesSheet(), Qt::Key_Escape);
    QTRY_VERIFY(!view_->filesSheet());
    QVERIFY(model_->pendingFiles().isEmpty());
    QVERIFY(model_->fileResult().isNull());
  }

  void dropWithoutFilesDoesNothing() {
    FakeHelper fake;
    makeView();
    drop(view_.get(), {QUrl(QStringLiteral("https://example.com/a.jpg"))});
    // There is no event to wait for when nothing should happen, so a fixed time is given in which
    // a sheet or a helper run would show up.
    QTest::qWait(200);
    QVERIFY(!view_->filesSheet());
    QVERIFY(model_->pendingFiles().isEmpty());
    QVERIFY(fake.calls().isEmpty());
  }

  // `support` is raw JSON put into the helper's answer. A button appears only for a link that has
  // a value, so null and a missing key both leave it out; "Copy details" and "OK" are there in
  // each row.
  void failedPlanShowsTheProblemWithItsLinks_data() {
    QTest::addColumn<QByteArray>("support");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("no support") << QByteArray("null") << QStringList{"Copy details", "OK"};
    QTest::newRow("email only")
        << QByteArray(R"({"label": "Ann", "call": null, "text": null, "email": "mailto:a@b.c",
                         "clipboard": "Ann a@b.c"})")
        << QStringList{"Email", "Copy details", "OK"};
    // Without a label the call button falls back to "Call Support".
    QTest::newRow("phone without a label")
        << QByteArray(R"({"call": "tel:+15550100", "text": "sms:+15550100", "email": null})")
        << QStringList{"Call Support", "Text", "Copy details", "OK"};
    QTest::newRow("label with an ampersand")
        << QByteArray(R"({"label": "R&D <b>", "call": "tel:1", "text": "sms:1",
                         "email": "mailto:x@y.z"})")
        << QStringList{"Call R&D <b>", "Text", "Email", "Copy details", "OK"};
  }
  void failedPlanShowsTheProblemWithItsLinks() {
    QFETCH(QByteArray, support);
    QFETCH(QStringList, buttons);
    FakeHelper fake;
    // The %1 has to reach the sheet as it is; it would be swallowed if the message were used as a
    // pattern for arg(). The tags must stay visible in the same way.
    fake.answer(
        QStringLiteral("send-files"),
        R"({"error": "No photos or videos found in <b>x</b> %1.", "ok": false, "support": )" +
            support + "}",
        1);
    makeView();
    drop(view_.get(), {QUrl::fromLocalFile(QStringLiteral("/notes.txt"))});
    QTRY_VERIFY(view_->problemSheet());
    // The drop had opened the files sheet for the plan. A plan that fails has to close it, so that
    // the problem stands alone.
    QTRY_VERIFY(!view_->filesSheet());
    ProblemSheet* sheet = view_->problemSheet();
    QCOMPARE(buttonTexts(sheet), buttons);
    const QStringList texts = textsOf(sheet);
    // Only the first three texts are compared, as the buttons after them differ from row to row
    // and are checked above.
    QCOMPARE(texts.mid(0, 3),
             (QStringList{"Something needs attention", "No photos or videos found in <b>x</b> %1.",
                          "Your photos are safe. Nothing was deleted."}));
    verifyPlainText(sheet);
    auto* ok = qobject_cast<QPushButton*>(button(sheet, "okButton"));
    QVERIFY(ok->isDefault());
  }

  void problemSheetActions() {
    makeView();
    const JSON support = JSON::decodeOrNull(
        R"({"label": "Ann", "call": "tel:1", "text": null, "email": "mailto:a@b.c"})");
    model_->setProblem(Problem::make(QStringLiteral("Disk <i>full</i>"), support));
    QTRY_VERIFY(view_->problemSheet());
    ProblemSheet* first = view_->problemSheet();

    // Puts a different text on the clipboard first, so that finding the message there proves the
    // click copied it.
    services_->clipboard = QStringLiteral("something else");
    QTest::mouseClick(button(first, "copyDetailsButton"), Qt::LeftButton);
    QCOMPARE(services_->clipboard, QStringLiteral("Disk <i>full</i>"));
    // Copying leaves the problem open; the same sheet is still needed for the link below.
    QCOMPARE(view_->problemSheet(), first);

    // A link that can't be opened: its fallback (the message, as there is no clipboard text)
    // is copied and a new problem replaces this one.
    services_->openSucceeds = false;
    QTest::mouseClick(button(first, "callButton"), Qt::LeftButton);
    QCOMPARE(services_->openedUrls, QStringList{QStringLiteral("tel:1")});
    QCOMPARE(services_->clipboard, QStringLiteral("Disk <i>full</i>"));
    // The old sheet may go before the new one comes, so both conditions are awaited: a sheet
    // exists, and it is not the first.
    QTRY_VERIFY(view_->problemSheet() && view_->problemSheet() != first);
    ProblemSheet* second = view_->problemSheet();
    QCOMPARE(textsOf(second).value(1),
             QStringLiteral("Couldn't open that. The details are copied; paste them into a "
                            "message:\n\nDisk <i>full</i>"));
    // The problem about the link carries no support of its own, so the link that just failed is
    // not offered again.
    QCOMPARE(buttonTexts(second), (QStringList{"Copy details", "OK"}));

    // Return is OK: the sheet goes and so does the problem.
    QTest::keyClick(second, Qt::Key_Return);
    QTRY_VERIFY(!view_->problemSheet());
    QVERIFY(!model_->problem());

    // The same message again is a new problem, and the sheet comes back.
    model_->setProblem(Problem::make(QStringLiteral("Disk <i>full</i>")));
    QTRY_VERIFY(view_->problemSheet());
    services_->openSucceeds = true;
    // Clearing the problem in the model closes the sheet without a click, so the two stay in step
    // from either side.
    model_->setProblem(std::nullopt);
    QTRY_VERIFY(!view_->problemSheet());
  }

  void sidebarSelectsAndRebuildsPages() {
    makeView();
    QListWidget* list = view_->sidebar();
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    QCOMPARE(rows, (QStringList{"Dashboard", "Lightroom Checkup", "Send from Photos", "Import Card",
                                "Catalogs", "Settings", "Activity"}));
    QCOMPARE(list->currentRow(), 0);
    // A QPointer turns null when its widget is deleted, which lets the test see below that the old
    // page is really gone and not just hidden.
    QPointer<QWidget> dashboard = view_->currentPage();

    // A list draws its rows in its viewport, so the click goes there, at the middle of the row.
    // Rows count from 0, which makes 5 Settings.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(5)).center());
    QCOMPARE(model_->page(), Page(Page::settings));
    QVERIFY(view_->currentPage() != dashboard);
    QTRY_VERIFY(!dashboard);  // the old page is gone once the event loop has run

    // Clicking the selected row again, or clearing the selection, keeps the page and the view.
    QPointer<QWidget> settings = view_->currentPage();
    int changes = 0;
    // Connected only after the page has switched, so the count starts at 0 and any change
    // signalled by the two actions below is one too many.
    connect(model_.get(), &AppModel::changed, this, [&] { ++changes; });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(5)).center());
    list->clearSelection();
    QCOMPARE(changes, 0);
    QCOMPARE(model_->page(), Page(Page::settings));
    // The cleared selection has to be put back, or the sidebar would show no row for the page that
    // is still open.
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->currentRow(), 5);
    QCOMPARE(view_->currentPage(), settings.data());

    // The model's page moves the selection and builds that page anew.
    model_->setPage(Page::dashboard);
    QCOMPARE(list->currentRow(), 0);
    model_->setPage(Page::settings);
    // The page was left and opened again, so a new widget is expected. If the old one is deleted
    // by now the pointer is null, so a new page at the same address can't be mistaken for it.
    QVERIFY(view_->currentPage() != settings.data());

    // The footer: brand in brass and the version.
    const QStringList texts = textsOf(view_.get());
    QVERIFY(texts.contains(QStringLiteral("Quillmere")));
    QVERIFY(texts.contains(QStringLiteral("vdev")) || texts.contains(QStringLiteral("v0.2.0")));
  }

  // With `hasEvent` false the model is busy without progress, so the numbers and the message of
  // that row are not used. A total of 0 can't give a proportion, so the spinner stands in for the
  // bar.
  void busyBarStandsAboveThePage_data() {
    QTest::addColumn<bool>("hasEvent");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("determinate");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no event") << false << qint64(0) << qint64(0) << QString() << false
                              << "Working…";
    QTest::newRow("no total") << true << qint64(0) << qint64(0) << "Asking Photos" << false
                              << "Asking Photos";
    QTest::newRow("counts") << true << qint64(40) << qint64(100) << "Copying 40 of 100" << true
                            << "Copying 40 of 100";
  }
  void busyBarStandsAboveThePage() {
    QFETCH(bool, hasEvent);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, message);
    QFETCH(bool, determinate);
    QFETCH(QString, shown);
    makeView();
    BusyBar* bar = view_->busyBar();
    QVERIFY(!bar->isVisibleTo(view_.get()));
    model_->setBusy(true);
    if (hasEvent) model_->setProgress(ProgressEvent{QStringLiteral("copy"), done, total, message});
    QVERIFY(bar->isVisibleTo(view_.get()));
    // Exactly one of the two shows: the bar when there is a total to measure against, the spinner
    // otherwise.
    QCOMPARE(bar->bar()->isVisibleTo(bar), determinate);
    QCOMPARE(bar->spinner()->isVisibleTo(bar), !determinate);
    if (determinate) {
      QCOMPARE(bar->bar()->value(), 40);
      QCOMPARE(bar->bar()->maximum(), 100);
    }
    QCOMPARE(textsOf(bar), (QStringList{shown, "Big batches take a while. Leave this running."}));
    // The page moves down only when the layout runs, which needs the event loop, so the position
    // is awaited and not compared at once.
    QTRY_VERIFY(bar->geometry().bottom() < view_->currentPage()->geometry().top());
    model_->setBusy(false);
    QVERIFY(!bar->isVisibleTo(view_.get()));
  }

  void cardAlertAsksAndAnswers() {
    makeView();
    model_->setInsertedCard(QStringLiteral("/Volumes/EOS_DIGITAL"));
    QTRY_VERIFY(view_->cardAlert());
    QMessageBox* alert = view_->cardAlert();
    QCOMPARE(alert->text(), QStringLiteral("Camera card inserted"));
    // Room for the title in the title bar beside the bar's own icon and buttons.
    QFont bold = alert->font();
    bold.setBold(true);
    QVERIFY2(alert->width() > QFontMetrics(bold).horizontalAdvance(alert->windowTitle()) + 90,
             qPrintable(QString::number(alert->width())));
    // The question names the last part of the path, here EOS_DIGITAL, not the whole of it.
    QCOMPARE(alert->informativeText(), QStringLiteral("Import the photos on EOS_DIGITAL?"));
    QCOMPARE(buttonTexts(alert), (QStringList{"Import…", "Not now"}));
    QTest::mouseClick(button(alert, "importButton"), Qt::LeftButton);
    QTRY_VERIFY(!view_->cardAlert());
    QCOMPARE(model_->page(), Page(Page::card));
    QVERIFY(!model_->insertedCard());

    // "Not now", and a path that ends in a slash.
    model_->setInsertedCard(QStringLiteral("/media/me/NIKON <b>/"));
    QTRY_VERIFY(view_->cardAlert());
    QCOMPARE(view_->cardAlert()->informativeText(),
             QStringLiteral("Import the photos on NIKON <b>?"));
    verifyPlainText(view_->cardAlert());
    QTest::mouseClick(button(view_->cardAlert(), "notNowButton"), Qt::LeftButton);
    QTRY_VERIFY(!view_->cardAlert());
    // The page is still the one Import opened above: "Not now" only forgets the card and moves
    // nowhere.
    QCOMPARE(model_->page(), Page(Page::card));
    QVERIFY(!model_->insertedCard());
  }

  // Import opens the page on the card the alert asked about, not on the first card the page
  // lists, whether the page is opened by it or was open already with another card chosen.
  void theAlertsImportChoosesItsCard_data() {
    QTest::addColumn<bool>("pageOpen");
    QTest::newRow("page opened by Import") << false;
    QTest::newRow("page open on another card") << true;
  }
  void theAlertsImportChoosesItsCard() {
    QFETCH(bool, pageOpen);
    // The page chooses the first card, EOS_DIGITAL, by itself. The alert asks about the second, so
    // a page that kept its own choice would fail the last check.
    model_->setStatus(JSON::decodeOrNull(R"({"cards": [
        {"name": "EOS_DIGITAL", "path": "/Volumes/EOS_DIGITAL", "files": 3, "new_files": 3},
        {"name": "NIKON", "path": "/Volumes/NIKON", "files": 2, "new_files": 2}]})"));
    if (pageOpen) model_->setPage(Page::card);
    makeView();
    if (pageOpen) {
      auto* page = qobject_cast<CardView*>(view_->currentPage());
      QVERIFY(page);
      // The card's path is the third argument the page would run with. value() gives an empty
      // string for a shorter list, which then fails the comparison.
      QCOMPARE(page->args().value(2), QStringLiteral("/Volumes/EOS_DIGITAL"));
    }
    model_->setInsertedCard(QStringLiteral("/Volumes/NIKON"));
    QTRY_VERIFY(view_->cardAlert());
    QTest::mouseClick(button(view_->cardAlert(), "importButton"), Qt::LeftButton);
    QTRY_VERIFY(!view_->cardAlert());
    QCOMPARE(model_->page(), Page(Page::card));
    // The page is fetched again, as the import may have built a new one and the pointer from
    // before the alert may no longer be valid.
    auto* page = qobject_cast<CardView*>(view_->currentPage());
    QVERIFY(page);
    QCOMPARE(page->args().value(2), QStringLiteral("/Volumes/NIKON"));
  }

  // The card taken out while its alert is open takes the alert with it.
  void theAlertGoesWithItsCard() {
    makeView();
    model_->setInsertedCard(QStringLiteral("/Volumes/NIKON"));
    QTRY_VERIFY(view_->cardAlert());
    // Another volume going away must leave the alert open. This is checked after a short wait, as
    // a wrong closing might come only with the event loop.
    model_->volumeUnmounted(QStringLiteral("/Volumes/EOS_DIGITAL"));
    QTest::qWait(50);
    QVERIFY(view_->cardAlert());
    // The card was inserted without the closing slash and is taken out with one; both have to
    // count as the same volume.
    model_->volumeUnmounted(QStringLiteral("/Volumes/NIKON/"));
    QTRY_VERIFY(!view_->cardAlert());
    QVERIFY(!model_->insertedCard());
    QCOMPARE(model_->page(), Page(Page::dashboard));
  }

  // Both sheets have a reason to open here, yet the view shows neither and leaves the problem in
  // the model. This view is a local one, so `view_` stays empty and only the model is left for
  // cleanup().
  void aViewForPicturesPresentsNothing() {
    model_->setProblem(Problem::make(QStringLiteral("x")));
    model_->setPendingFiles({QUrl::fromLocalFile(QStringLiteral("/a.jpg"))});
    ContentView view(*model_, nullptr, ContentView::Presentations::none);
    view.show();
    QTest::qWait(50);
    QVERIFY(!view.problemSheet());
    QVERIFY(!view.filesSheet());
    QVERIFY(model_->problem());
    model_->setPendingFiles({});
  }
};

// Creates the QApplication before the tests run, which the widgets and the appearance set in
// initTestCase need.
QTEST_MAIN(ContentViewTest)
#include "window_content_view_test.moc"
