// The Dashboard page built from status documents set on the model directly: every fallback,
// the issue colours, the cards and their button, and Refresh against the fake helper.
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "core/app_model.hpp"
#include "pages/checkup_view.hpp"
#include "pages/dashboard_view.hpp"
#include "support/documents.hpp"
#include "support/fake_helper.hpp"
#include "support/visible_texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// Break marks are taken out so that long paths and names can be compared with the plain text from
// the status document.
QStringList texts(QWidget* root) {
  QStringList out;
  for (const QString& t : textsOf(root)) out << withoutBreakMarks(t);
  return out;
}

// The texts of one panel, its heading first.
QStringList panel(QWidget* page, const QString& name) {
  // A missing panel gives a marker text and not a null pointer, so a test fails with a readable
  // difference and does not crash.
  auto* p = page->findChild<Panel*>(name);
  return p ? texts(p) : QStringList{u"(no panel)"_qs};
}

// A ready status without issues or cards, used as the base for several tests. It has to end with
// its closing brace, because partsMissing cuts off the last character to add another member.
const char* kBasic = R"({"app": "VEK Kestrune", "version": "0.2.0", "ready": true,
  "issues": [], "lightroom_running": true,
  "catalog": {"name": "Family Photos", "path": "/Users/ann/Pictures/Lightroom/Family Photos.lrcat"},
  "watched": {"path": "/Users/ann/Pictures/Auto Import", "exists": true, "waiting": 4, "stuck": 1},
  "cards": [], "free_space": {"free": "120.5 GB"}, "stop_photos_on_card": false})";

}  // namespace

// Tests set a status on a model of their own and then read the page back as a list of texts. Only
// the Refresh test needs the fake helper.
class DashboardPageTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the first test, so the pages are built with the application's appearance
  // already applied and their colours can be compared.
  void initTestCase() { applyAppearance(*qApp); }

  void fallbacksAndTheBasicStatus_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("expected");
    // This is the whole page when nothing in the status can be used. The first four rows must all
    // lead to exactly this list, so unusable data looks the same as no data.
    const QStringList nothing{
        "Dashboard", "Is everything ready to send photos into Lightroom Classic?",
        "Needs attention", "Refresh", "Lightroom health", "Not checked yet.", "Run checkup",
        "Lightroom Classic", "Not running", "Catalog: unknown", "Auto Import folder",
        "Not set up", "0 waiting · 0 stuck (over 30 min)", "Folder not created yet",
        "Camera cards", "No card inserted", "Free space", "?",
        "A 10 GB reserve is always kept free.",
        "Drop photos or folders anywhere on this window (or on the app icon) to send copies."};
    QTest::newRow("status still null") << "null" << nothing;
    QTest::newRow("an error document")
        << R"({"error": "The helper failed", "ok": false, "support": null})" << nothing;
    // The list contains an object that says ready, but the page must not look inside it.
    QTest::newRow("not an object") << R"([true, {"ready": true}])" << nothing;
    // Values are not converted: the text "true" and the number 1 are not booleans, and a text in
    // place of an object or a list counts as missing. The page therefore says that it needs
    // attention and that Lightroom is not running.
    QTest::newRow("members of the wrong kind")
        << R"({"ready": "true", "issues": {"level": "error"}, "lightroom_running": 1,
              "catalog": "Family", "watched": [], "cards": "two", "free_space": "1 GB"})"
        << nothing;
    // With a catalog path there is one more line than in the fallback list, since the path line is
    // left out when there is none.
    QTest::newRow("the basic status")
        << kBasic
        << QStringList{
               "Dashboard", "Is everything ready to send photos into Lightroom Classic?",
               "Ready to send", "Refresh", "Lightroom health", "Not checked yet.", "Run checkup",
               "Lightroom Classic", "Running", "Catalog: Family Photos",
               "/Users/ann/Pictures/Lightroom/Family Photos.lrcat", "Auto Import folder",
               "/Users/ann/Pictures/Auto Import", "4 waiting · 1 stuck (over 30 min)",
               "Folder exists", "Camera cards", "No card inserted", "Free space", "120.5 GB",
               "A 10 GB reserve is always kept free.",
               "Drop photos or folders anywhere on this window (or on the app icon) to send "
               "copies."};
  }
  void fallbacksAndTheBasicStatus() {
    QFETCH(QString, status);
    QFETCH(QStringList, expected);
    AppModel model;
    model.setStatus(fixture(status));
    DashboardView page(model);
    // The complete page is compared in order, so a text that is added, removed or moved on the
    // Dashboard has to be changed in both expected lists.
    QCOMPARE(texts(&page), expected);
    // The expected colour and symbol are derived from the row's own texts, so the table needs no
    // extra column for them.
    const bool ready = expected.contains(u"Ready to send"_qs);
    auto* label = page.findChild<SymbolLabel*>(u"readyLabel"_qs);
    QCOMPARE(label->color(), ready ? vekGood : vekWarn);
    QCOMPARE(label->symbol(), ready ? u"checkmark.seal.fill"_qs : u"exclamationmark.triangle.fill"_qs);
    // No row here produces an issue, so no box may exist. The import button, by contrast, does
    // exist without a card and is only hidden.
    QVERIFY(page.findChildren<TintedBox*>(u"issueBox"_qs).isEmpty());
    QVERIFY(!page.findChild<QPushButton*>(u"importCardButton"_qs)->isVisibleTo(&page));
  }

  void partsMissing_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("panelName");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no catalog recorded")
        << R"("catalog": null)" << "lightroomPanel"
        << QStringList{"Lightroom Classic", "Running", "Catalog: unknown"};
    // A null path removes the path line but leaves the name in place.
    QTest::newRow("a catalog without a path")
        << R"("catalog": {"name": "Only Name", "path": null})" << "lightroomPanel"
        << QStringList{"Lightroom Classic", "Running", "Catalog: Only Name"};
    // A number is accepted as a name and shown as its digits, unlike the counts, where a text is
    // not accepted as a number.
    QTest::newRow("a number as the name")
        << R"("catalog": {"name": 2024, "path": "/c.lrcat"})" << "lightroomPanel"
        << QStringList{"Lightroom Classic", "Running", "Catalog: 2024", "/c.lrcat"};
    QTest::newRow("no watched folder")
        << R"("watched": {"path": null, "exists": false, "waiting": 0, "stuck": 0})"
        << "watchedPanel"
        << QStringList{"Auto Import folder", "Not set up", "0 waiting · 0 stuck (over 30 min)",
                       "Folder not created yet"};
    // Counts are cut towards zero, so 3.9 becomes 3 and -0.5 becomes 0. The text "yes" is not a
    // boolean, so the folder counts as not created.
    QTest::newRow("counts as fractions")
        << R"("watched": {"path": "/w", "exists": "yes", "waiting": 3.9, "stuck": -0.5})"
        << "watchedPanel"
        << QStringList{"Auto Import folder", "/w", "3 waiting · 0 stuck (over 30 min)",
                       "Folder not created yet"};
    // A count given as text or as null is shown as zero.
    QTest::newRow("counts as texts")
        << R"("watched": {"path": "/w", "exists": true, "waiting": "3", "stuck": null})"
        << "watchedPanel"
        << QStringList{"Auto Import folder", "/w", "0 waiting · 0 stuck (over 30 min)",
                       "Folder exists"};
    QTest::newRow("free space unknown") << R"("free_space": {"free": null})" << "freeSpacePanel"
                                        << QStringList{"Free space", "?",
                                                       "A 10 GB reserve is always kept free."};
  }
  void partsMissing() {
    QFETCH(QString, change);
    QFETCH(QString, panelName);
    QFETCH(QStringList, expected);
    // The basic status with one member replaced (the later duplicate key wins).
    QString status = QString::fromUtf8(kBasic);
    // Removes the closing brace so that the row's member can be added behind a comma, followed by
    // a new brace.
    status.chop(1);
    AppModel model;
    model.setStatus(fixture(status + u", "_qs + change + u"}"_qs));
    DashboardView page(model);
    QCOMPARE(panel(&page, panelName), expected);
  }

  void issueBoxesColouredByLevel_data() {
    QTest::addColumn<QString>("issue");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QStringList>("expected");
    // The colour for "info" is also the one for levels that are unknown, missing or written with
    // other capitals.
    const QColor other = withOpacity(vekCharcoal, 0.7);
    QTest::newRow("error") << R"({"level": "error", "message": "No watched folder.", "fix": "Set one."})"
                           << vekBad << QStringList{"No watched folder.", "Set one."};
    // A null fix leaves no second text in the box, not even an empty one.
    QTest::newRow("warning") << R"({"level": "warning", "message": "M", "fix": null})" << vekWarn
                             << QStringList{"M"};
    QTest::newRow("info") << R"({"level": "info", "message": "M"})" << other << QStringList{"M"};
    QTest::newRow("unknown level") << R"({"level": "Error", "message": "M"})" << other
                                   << QStringList{"M"};
    // The message line stays even when it is empty, so the fix is still the second text.
    QTest::newRow("no level, no message") << R"({"fix": "F"})" << other
                                          << QStringList{"", "F"};
    // An entry that is not an object still gets its box, with an empty message and the fallback
    // colour.
    QTest::newRow("not an object") << R"("oops")" << other << QStringList{""};
  }
  void issueBoxesColouredByLevel() {
    QFETCH(QString, issue);
    QFETCH(QColor, color);
    QFETCH(QStringList, expected);
    AppModel model;
    model.setStatus(fixture(u"{\"issues\": ["_qs + issue + u"]}"_qs));
    DashboardView page(model);
    const auto boxes = page.findChildren<TintedBox*>(u"issueBox"_qs);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0]->tint(), color);
    // The fill has 8 percent of the tint's opacity: for the fallback colour at 0.7 that is 0.056.
    // The tolerance covers the rounding of the stored alpha.
    QVERIFY(qAbs(boxes[0]->fill().alphaF() - color.alphaF() * 0.08f) < 0.001f);
    QCOMPARE(texts(boxes[0]), expected);
    const QList<VisibleText> shown = visibleTexts(boxes[0]);
    QCOMPARE(shown[0].color, color);
    QCOMPARE(shown[0].widget->font().weight(), QFont::Medium);
    // The second text exists only when the issue has a fix. It keeps the normal label colour, so
    // only the message is coloured by level.
    if (shown.size() > 1) {
      QCOMPARE(shown[1].color, labelColor);
      QCOMPARE(shown[1].widget->font().pixelSize(), 12);
    }
  }

  void issuesInDocumentOrder() {
    AppModel model;
    model.setStatus(fixture(R"({"ready": false, "issues": [{"level": "info", "message": "one"},
        {"level": "error", "message": "two"}, {"level": "warning", "message": "three"}]})"));
    DashboardView page(model);
    QStringList messages;
    // None of these issues has a fix, so each box gives exactly one text and the list shows the
    // order of the boxes.
    for (auto* box : page.findChildren<TintedBox*>(u"issueBox"_qs)) messages << texts(box);
    QCOMPARE(messages, (QStringList{"one", "two", "three"}));
    // A later status without issues takes the boxes away.
    model.setStatus(fixture(kBasic));
    // There is no waiting here, so the boxes must be gone from the page by the time setStatus
    // returns. Hiding them would not be enough, because findChildren finds hidden ones too.
    QVERIFY(page.findChildren<TintedBox*>(u"issueBox"_qs).isEmpty());
  }

  void cards_data() {
    QTest::addColumn<QString>("cards");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("button");
    QTest::newRow("no card") << "[]" << QStringList{"Camera cards", "No card inserted"} << false;
    // The second card shows the fallbacks: 7.8 files are cut to 7, a count given as text becomes
    // 0, and a missing size leaves empty brackets.
    QTest::newRow("two cards")
        << R"([{"name": "EOS_DIGITAL", "path": "/Volumes/EOS_DIGITAL", "files": 120,
                "new_files": 20, "size": "3.2 GB"},
               {"name": "NIKON", "files": 7.8, "new_files": "x"}])"
        << QStringList{"Camera cards", "EOS_DIGITAL — 120 files, 20 new (3.2 GB)",
                       "NIKON — 7 files, 0 new ()", "Import Card…"}
        << true;
    // An entry of the wrong kind still counts as a card, so it gets a line without a name and the
    // import button appears.
    QTest::newRow("a card that is no object")
        << R"([3])" << QStringList{"Camera cards", " — 0 files, 0 new ()", "Import Card…"} << true;
  }
  void cards() {
    QFETCH(QString, cards);
    QFETCH(QStringList, expected);
    QFETCH(bool, button);
    AppModel model;
    model.setStatus(fixture(u"{\"cards\": "_qs + cards + u"}"_qs));
    DashboardView page(model);
    QCOMPARE(panel(&page, u"cardsPanel"_qs), expected);
    auto* importCard = page.findChild<QPushButton*>(u"importCardButton"_qs);
    QCOMPARE(importCard->isVisibleTo(&page), button);
    QVERIFY(importCard->isFlat());
    // The click may only be tried when the button is visible. It switches to the card page.
    if (button) {
      QTest::mouseClick(importCard, Qt::LeftButton);
      QCOMPARE(model.page(), Page(Page::card));
    }
  }

  // Refresh is never disabled, and every click starts a refresh of its own.
  void refreshAlwaysEnabled() {
    FakeHelper helper;
    // The answer is a ready status, while the model starts with none, so the page text can show
    // that a refresh really arrived.
    helper.answer(u"status"_qs, kBasic);
    AppModel model;
    // Both flags are set because they are the likely reasons to block a button, and Refresh must
    // ignore them.
    model.setBusy(true);
    model.setCheckupRunning(true);
    DashboardView page(model);
    auto* refresh = page.findChild<QPushButton*>(u"refreshButton"_qs);
    QVERIFY(refresh->isEnabled());
    QVERIFY(refresh->isFlat());
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTest::mouseClick(refresh, Qt::LeftButton);
    // The second click comes while the first refresh may still be running, and it must neither be
    // dropped nor merged with it.
    QTRY_COMPARE(helper.commandWords().count(u"status"_qs), 2);
    // Position 2 is the readiness line, after the title and the subtitle. It changes only once the
    // helper's answer has gone through the model to the page.
    QTRY_COMPARE(texts(&page).value(2), u"Ready to send"_qs);
    QVERIFY(refresh->isEnabled());
  }

  void showsTheCheckupBanner() {
    AppModel model;
    model.setCheckup(fixture(R"({"summary": {"problems": 0, "warnings": 1, "headline": "One warning."},
        "findings": [{"level": "warning", "title": "Cache is tiny"}]})"));
    DashboardView page(model);
    QVERIFY(page.findChild<CheckupBanner*>());
    // The banner is found by its object name as a panel of the page, so its texts can be compared
    // like those of the others.
    QCOMPARE(panel(&page, u"checkupBanner"_qs),
             (QStringList{"Lightroom health", "One warning.", "• Cache is tiny", "Open checkup"}));
  }

  void markupShowsVerbatim() {
    AppModel model;
    // Markup is placed in each text that the page takes from the status: issue, catalog, watched
    // folder, card and free space.
    model.setStatus(fixture(R"({"ready": false,
        "issues": [{"level": "error", "message": "<b>x</b>", "fix": "<img src=a.png>"}],
        "catalog": {"name": "<i>Cat</i> & Co", "path": "/<a href=y>y</a>.lrcat"},
        "watched": {"path": "/Users/<u>me</u>"},
        "cards": [{"name": "<b>CARD</b>", "files": 1, "new_files": 1, "size": "<br>"}],
        "free_space": {"free": "<h1>9</h1>"}})"));
    DashboardView page(model);
    const QStringList shown = texts(&page);
    for (const QString& expected :
         {u"<b>x</b>"_qs, u"<img src=a.png>"_qs, u"Catalog: <i>Cat</i> & Co"_qs,
          u"/<a href=y>y</a>.lrcat"_qs, u"/Users/<u>me</u>"_qs,
          u"<b>CARD</b> — 1 files, 1 new (<br>)"_qs, u"<h1>9</h1>"_qs})
      QVERIFY2(shown.contains(expected), qPrintable(expected));
    // A QLabel left at its default would guess the format from the text and could render the tags,
    // so each label with text must be plain.
    for (auto* label : page.findChildren<QLabel*>())
      if (!label->text().isEmpty()) QCOMPARE(label->textFormat(), Qt::PlainText);
  }

  // Long paths and names wrap inside their panels; the page never asks for more width than
  // the detail column of the smallest window has.
  void longTextsWrapInsteadOfWidening() {
    AppModel model;
    // Neither the name nor the middle folder of the path has a space, so they can wrap only if the
    // page adds places to break.
    const QString longName = QString(60, u'N') + u"_Master_Catalog_Without_Any_Spaces"_qs;
    const QString longPath = u"/Users/someone/Pictures/"_qs + QString(70, u'p') + u"/x.lrcat"_qs;
    model.setStatus(JSON::fromObj(
        {{u"catalog"_qs, JSON::fromObj({{u"name"_qs, JSON::fromStr(longName)},
                                        {u"path"_qs, JSON::fromStr(longPath)}})},
         {u"watched"_qs, JSON::fromObj({{u"path"_qs, JSON::fromStr(longPath)}})}}));
    DashboardView page(model);
    // The minimum width is what would push the window wider. The real value is printed when the
    // check fails.
    QVERIFY2(page.minimumSizeHint().width() <= 600,
             qPrintable(QString::number(page.minimumSizeHint().width())));
    // Wrapping must not shorten the name: once the break marks are removed, it is still there in
    // full.
    QVERIFY(texts(&page).contains(u"Catalog: "_qs + longName));
  }
};

// Provides the main function with a QApplication. The moc file follows because the class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(DashboardPageTest)
#include "pages_dashboard_test.moc"
