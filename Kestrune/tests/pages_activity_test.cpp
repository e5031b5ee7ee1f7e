// The Activity page: the log rows as the model holds them (newest first), their colours by
// exact level word, "Copy all", "Show log file in Finder", and the reload on every showing.
#include <QApplication>
#include <QPushButton>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>
#include <QTextBlock>

#include "core/app_model.hpp"
#include "core/fake_platform_services.hpp"
#include "pages/activity_view.hpp"
#include "support/documents.hpp"
#include "support/fake_helper.hpp"
#include "support/visible_texts.hpp"
#include "ui/theme.hpp"

namespace {

std::vector<JSON> entries(const char* array) { return fixture(array).array(); }

struct Row {
  QString text;
  QColor color;
};

// Reads back what the view really shows, one Row per text block. The visibility check comes first
// because an empty QTextDocument still holds one block, which would count as a row. isVisibleTo
// asks whether the view would show if the page did, so tests can call this on a page they never
// show.
QList<Row> rows(ActivityView& page) {
  auto* view = page.findChild<LogView*>(u"logView"_qs);
  QList<Row> out;
  if (!view->isVisibleTo(&page)) return out;
  // Takes the colour from the block's own character format, not from a fragment, so a row with
  // empty text still has a colour to compare.
  for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
    out.append({b.text(), b.charFormat().foreground().color()});
  return out;
}

bool emptyLineShows(ActivityView& page) {
  return page.findChild<QLabel*>(u"emptyLog"_qs)->isVisibleTo(&page);
}

// QVERIFY2 returns from this helper only. After a missing button the calling test runs on, already
// marked as failed.
void click(QWidget* root, const QString& name) {
  auto* b = root->findChild<QPushButton*>(name);
  QVERIFY2(b, qPrintable(name));
  QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace

class ActivityPageTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this once before the test slots, so the pages are built with the appearance
  // already applied.
  void initTestCase() { applyAppearance(*qApp); }

  void emptyThenFilled() {
    AppModel model;
    ActivityView page(model);
    // Compares the whole list in order, so an extra, missing or moved text fails too.
    QCOMPARE(textsOf(&page), (QStringList{"Activity",
                                          "Everything the app did, newest first. Problems are in red.",
                                          "Refresh", "Show log file in Finder", "Copy all",
                                          "Nothing logged yet."}));
    // The page exists already, so this checks that it follows the model.
    model.setLog(entries(R"([{"line": "second", "level": "info"}, {"line": "first", "level": "info"}])"));
    QVERIFY(!emptyLineShows(page));
    QCOMPARE(rows(page).size(), 2);
    QCOMPARE(rows(page).at(0).text, u"second"_qs);
  }

  // Each entry is the JSON of one log entry. Only the exact texts "error" and "warn" change the
  // colour; everything else falls back to charcoal. Odd entries still give a row instead of being
  // dropped.
  void rowColoursByExactLevel_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::newRow("error") << R"({"line": "2026 [ERROR] x", "level": "error"})" << "2026 [ERROR] x"
                           << vekBad;
    QTest::newRow("warn") << R"({"line": "2026 [WARN] x", "level": "warn"})" << "2026 [WARN] x"
                          << vekWarn;
    QTest::newRow("info") << R"({"line": "2026 [INFO] x", "level": "info"})" << "2026 [INFO] x"
                          << vekCharcoal;
    QTest::newRow("capitals are another word") << R"({"line": "y", "level": "ERROR"})" << "y"
                                               << vekCharcoal;
    QTest::newRow("no level") << R"({"line": "z"})" << "z" << vekCharcoal;
    QTest::newRow("level not a text") << R"({"line": "n", "level": ["error"]})" << "n"
                                      << vekCharcoal;
    // A number is turned into text, and its level still counts: 42.5 with "warn" shows as "42.5"
    // in the warning colour.
    QTest::newRow("a number as the line") << R"({"line": 42.5, "level": "warn"})" << "42.5"
                                          << vekWarn;
    QTest::newRow("no line") << R"({"level": "error"})" << "" << vekBad;
    QTest::newRow("not an object") << R"("just text")" << "" << vekCharcoal;
    // The tags must come back as typed. A view that read the line as rich text would lose them
    // from the block's text.
    QTest::newRow("markup") << R"({"line": "<b>x</b> <img src=a.png>", "level": "info"})"
                            << "<b>x</b> <img src=a.png>" << vekCharcoal;
  }
  void rowColoursByExactLevel() {
    QFETCH(QString, entry);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    AppModel model;
    ActivityView page(model);
    model.setLog({fixture(entry.toUtf8().constData())});
    const QList<Row> shown = rows(page);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, text);
    QCOMPARE(shown[0].color, color);
  }

  void rowsAreMonospacedAndSelectable() {
    AppModel model;
    // The log is set before the page is built, so the constructor has to pick up rows that are
    // already there.
    model.setLog(entries(R"([{"line": "a"}])"));
    ActivityView page(model);
    auto* view = page.findChild<LogView*>(u"logView"_qs);
    QVERIFY(view->isReadOnly());
    QVERIFY(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    // What a reader sees: digits, narrow and wide letters, brackets and spaces line up.
    const QFontMetricsF metrics(view->font());
    const qreal width = metrics.horizontalAdvance(QLatin1Char('0'));
    // qFuzzyCompare is relative and does not work against zero, so the reference width must be
    // positive before the loop uses it.
    QVERIFY(width > 0);
    for (const QChar c : u"iW[ "_qs)
      QVERIFY2(qFuzzyCompare(metrics.horizontalAdvance(c), width),
               qPrintable(QStringLiteral("'%1' in %2").arg(c).arg(QFontInfo(view->font()).family())));
    // pixelSize() is -1 for a font sized in points, so this also requires the size to be set in
    // pixels.
    QCOMPARE(view->font().pixelSize(), 10);
  }

  void copyAllTakesTheLinesNewestFirst() {
    AppModel model;
    auto services = std::make_shared<FakePlatformServices>();
    model.setServices(services);
    ActivityView page(model);
    click(&page, u"copyAllButton"_qs);
    // A null QString equals an empty one, so this passes whether the click copied nothing or an
    // empty text.
    QCOMPARE(services->clipboard, QString());

    // Of six entries, three have a usable line. The one without a line, the bare 7 and the null
    // line are left out instead of leaving blank lines, the tab inside "first\tend" stays, and no
    // newline follows the last line.
    model.setLog(entries(R"([{"line": "third", "level": "error"}, {"level": "info"}, 7,
                            {"line": "second"}, {"line": null}, {"line": "first\tend"}])"));
    click(&page, u"copyAllButton"_qs);
    QCOMPARE(services->clipboard, u"third\nsecond\nfirst\tend"_qs);
  }

  void revealAsksForTheLogFile_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("path");
    // Without a known path the click still asks for a file, with an empty path.
    QTest::newRow("settings not loaded") << "null" << "";
    QTest::newRow("no log_file") << R"({"card_prompt": true})" << "";
    QTest::newRow("the log file") << R"({"log_file": "/Users/a b/Library/Logs/Sorvane.log"})"
                                  << "/Users/a b/Library/Logs/Sorvane.log";
  }
  void revealAsksForTheLogFile() {
    QFETCH(QString, settings);
    QFETCH(QString, path);
    AppModel model;
    auto services = std::make_shared<FakePlatformServices>();
    model.setServices(services);
    model.setSettings(fixture(settings.toUtf8().constData()));
    ActivityView page(model);
    click(&page, u"revealLogButton"_qs);
    // Comparing the whole list means one click makes exactly one request.
    QCOMPARE(services->revealedFiles, QStringList{path});
  }

  // Each showing reads the log; so does Refresh. The helper lists oldest first.
  void showingAndRefreshReadTheLog() {
    FakeHelper helper;
    helper.answer(u"log"_qs, R"({"entries": [{"line": "old", "level": "info"},
                                              {"line": "new", "level": "warn"}], "file": "/l"})");
    AppModel model;
    ActivityView page(model);
    // Gives the event loop time to run, so a read started by the constructor would show up in the
    // calls.
    QTest::qWait(50);
    QVERIFY(helper.calls().isEmpty());
    page.show();
    QTRY_COMPARE(helper.calls().size(), 1);
    QCOMPARE(helper.calls().at(0), (QStringList{"log", "--lines", "500", "--json"}));
    // "old" comes first in the answer and "new" is expected in row 0, so the list is turned round
    // on its way to the page.
    QTRY_COMPARE(rows(page).size(), 2);
    QCOMPARE(rows(page).at(0).text, u"new"_qs);
    QCOMPARE(rows(page).at(0).color, vekWarn);

    // A failed read must clear the two rows already shown, not leave old ones standing. The calls
    // are not cleared, so the final count of 2 is one for the showing and one for Refresh.
    helper.answer(u"log"_qs, R"({"error": "broken", "ok": false})", 1);
    click(&page, u"refreshButton"_qs);
    QTRY_VERIFY(emptyLineShows(page));
    QCOMPARE(helper.calls().size(), 2);
  }

  // The rows stay inside the page's width, however long a line is.
  void longLinesWrapInsteadOfWidening() {
    AppModel model;
    // The 400 x's offer no place to break between words, so the view has to wrap inside the run.
    const QString longLine = QString(u"/Users/someone/"_qs) + QString(400, u'x');
    model.setLog({JSON::fromObj({{u"line"_qs, JSON::fromStr(longLine)}})});
    ActivityView page(model);
    // Lays the page out as if shown, without putting a window on the screen.
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(600, 400);
    page.show();
    QVERIFY(page.minimumSizeHint().width() < 600);
    auto* view = page.findChild<LogView*>(u"logView"_qs);
    // Being taller than three text lines shows that the view grew with the wrapped line. The
    // layout may settle only after some events, hence the retry.
    QTRY_VERIFY(view->height() > 3 * view->fontMetrics().height());
  }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ActivityPageTest)
#include "pages_activity_test.moc"
