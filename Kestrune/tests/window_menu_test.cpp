// The app menu: its status lines from the status document, its page entries, Refresh, Quit.
#include <QAction>
#include <QApplication>
#include <QTest>

#include "core/app_model.hpp"
#include "core/fake_platform_services.hpp"
#include "core/mount_watcher.hpp"
#include "support/fake_helper.hpp"
#include "ui/theme.hpp"
#include "window/menu_bar_content.hpp"

namespace {

// What the menu shows: each visible entry's text as Qt keeps it ("&&" for "&"), with "(off)"
// after a disabled one; "--" for a separator.
QStringList entries(QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions()) {
    // Tested before the separator check, so a hidden separator leaves no "--" in the list either.
    if (!a->isVisible()) continue;
    if (a->isSeparator()) {
      out << QStringLiteral("--");
      continue;
    }
    out << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
  }
  return out;
}

}  // namespace

// Builds the menu straight on a model, without a main window. The two callbacks given to
// MenuBarContent stand for bringing the window up and quitting; a test passes an empty one where
// it doesn't trigger that entry.
class MenuTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { applyAppearance(*qApp); }

  void linesFollowTheStatus_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QStringList>("head");
    QTest::addColumn<bool>("cardEnabled");

    // Without a document there is no catalog line, so the head has two lines instead of three.
    QTest::newRow("before the first refresh")
        << QByteArray("null")
        << QStringList{"Needs attention (off)", "Waiting in Auto Import: 0 (off)"} << false;
    // The waiting count loses its fraction and isn't rounded: 7.9 shows as 7. An empty card list
    // leaves the card entry disabled.
    QTest::newRow("ready, with a catalog and waiting files")
        << QByteArray(R"({"ready": true, "catalog": {"name": "Weddings 2024"},
                         "watched": {"waiting": 7.9}, "cards": []})")
        << QStringList{"Ready to send (off)", "Catalog: Weddings 2024 (off)",
                       "Waiting in Auto Import: 7 (off)"}
        << false;
    // Values of the wrong type aren't all treated alike: the string "true" doesn't count as ready
    // and the string "3" counts as 0, but the number 2024 is still shown as a name.
    QTest::newRow("ready as a string is not ready")
        << QByteArray(
               R"({"ready": "true", "catalog": {"name": 2024}, "watched": {"waiting": "3"}})")
        << QStringList{"Needs attention (off)", "Catalog: 2024 (off)",
                       "Waiting in Auto Import: 0 (off)"}
        << false;
    // Qt takes a single "&" in an entry's text as the mark of a shortcut letter, so the name's own
    // one must be doubled; the "<b>" stays as typed.
    QTest::newRow("a catalog name with markup and an ampersand")
        << QByteArray(
               R"({"ready": false, "catalog": {"name": "R&D <b>"}, "cards": [{"name": "EOS"}]})")
        << QStringList{"Needs attention (off)", "Catalog: R&&D <b> (off)",
                       "Waiting in Auto Import: 0 (off)"}
        << true;
    // A null name removes the catalog line, and an object in place of the card list doesn't enable
    // the card entry, even though it holds a name.
    QTest::newRow("a catalog without a name, cards not a list")
        << QByteArray(R"({"catalog": {"name": null}, "cards": {"name": "EOS"}})")
        << QStringList{"Needs attention (off)", "Waiting in Auto Import: 0 (off)"} << false;
  }
  void linesFollowTheStatus() {
    QFETCH(QByteArray, status);
    QFETCH(QStringList, head);
    QFETCH(bool, cardEnabled);
    AppModel model;
    model.setMountWatcher(nullptr);
    MenuBarContent menu(model, {}, {});
    // Set after the menu was built, so the lines have to follow the model's change and not only
    // its state at construction.
    model.setStatus(JSON::decodeOrNull(status));
    const QString card =
        cardEnabled ? QStringLiteral("Import Card…") : QStringLiteral("Import Card… (off)");
    // These eight entries follow the head in each row, and only the card entry's state varies. A
    // two-line head therefore makes ten entries in all, a three-line head eleven.
    const QStringList rest{"--",        "Send from Photos…",  card,
                           "Dashboard", "Lightroom Checkup…", "--",
                           "Refresh",   "Quit VEK Kestrune"};
    QCOMPARE(entries(menu), head + rest);
    // Opening the menu reads the status again; nothing changes without a new document.
    emit menu.aboutToShow();
    QCOMPARE(entries(menu).first(), head.first());
  }

  void pageEntriesShowTheirPage_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("page");
    QTest::newRow("photos") << "photosEntry" << int(Page::photos);
    QTest::newRow("card") << "cardEntry" << int(Page::card);
    QTest::newRow("dashboard") << "dashboardEntry" << int(Page::dashboard);
    QTest::newRow("checkup") << "checkupEntry" << int(Page::checkup);
  }
  void pageEntriesShowTheirPage() {
    QFETCH(QString, entry);
    QFETCH(int, page);
    AppModel model;
    model.setMountWatcher(nullptr);
    // Settings is none of the four target pages, so each row needs a real page change to pass.
    model.setPage(Page::settings);
    // The card entry is disabled without a card in the status, and triggering a disabled action
    // does nothing.
    model.setStatus(JSON::decodeOrNull(R"({"cards": [{"name": "EOS"}]})"));
    // Stays empty if the callback never runs, and otherwise keeps the page as it was at that
    // moment, which makes the order of the two steps visible.
    std::optional<Page> pageWhenOpened;
    MenuBarContent menu(model, [&] { pageWhenOpened = model.page(); }, {});
    QAction* action = menu.findChild<QAction*>(entry);
    QVERIFY(action);
    action->trigger();
    // The page is set first, then the window is brought up.
    QVERIFY(pageWhenOpened);
    QCOMPARE(int(pageWhenOpened->value()), page);
  }

  void refreshAndQuit() {
    FakeHelper fake;
    AppModel model;
    model.setMountWatcher(nullptr);
    model.setServices(std::make_shared<FakePlatformServices>());
    int quits = 0;
    MenuBarContent menu(model, {}, [&] { ++quits; });
    menu.refreshAction()->trigger();
    // Refresh runs these three commands and no doctor, unlike the start-up task.
    QTRY_COMPARE(fake.commandWords(), QStringLiteral("status settings catalogs"));
    QCOMPARE(quits, 0);

    QCOMPARE(menu.quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With the application-wide context the key isn't tied to the window that holds the menu, so
    // it can also work from a sheet.
    QCOMPARE(menu.quitAction()->shortcutContext(), Qt::ApplicationShortcut);
    menu.quitAction()->trigger();
    QCOMPARE(quits, 1);
    // Lets the refresh runs end before the model and the fake helper are destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(CLI::runsInFlight(), 0, 20000);
  }
};

QTEST_MAIN(MenuTest)
#include "window_menu_test.moc"
