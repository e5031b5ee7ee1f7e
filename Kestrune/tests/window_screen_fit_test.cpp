// The main window on screens from a small laptop's to a desktop's: on small ones the window,
// frame included, fits the screen's free area and every page can be scrolled to its end; on
// large ones it keeps its usual size.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "core/app_model.hpp"
#include "core/page.hpp"
#include "support/model_fixture.hpp"
#include "support/screens.hpp"
#include "ui/theme.hpp"
#include "window/content_view.hpp"
#include "window/main_window.hpp"

namespace {

struct Screen {
  const char* name;
  QRect area;
};

// Side by side, so that each case can put the window on its own screen.
const Screen kScreens[] = {
    {"980x600", {0, 0, 980, 600}},     {"1024x600", {980, 0, 1024, 600}},
    {"980x640", {2004, 0, 980, 640}},  {"1280x800", {2984, 0, 1280, 800}},
    {"1920x1080", {4264, 0, 1920, 1080}},
};

QScreen* screenNamed(const QString& name) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->name() == name) return s;
  return nullptr;
}

QString describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect globalRect(const QWidget* w) { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }

}  // namespace

class ScreenFitTest : public ModelTest {
  Q_OBJECT

 private slots:
  void initTestCase() {
    applyAppearance(*qApp);
    QApplication::setQuitOnLastWindowClosed(false);
    for (const Screen& s : kScreens) QVERIFY2(screenNamed(QString::fromLatin1(s.name)), s.name);
  }

  void init() { makeModel(); }
  void cleanup() { dropModel(); }

  void theWindowFitsItsScreen_data() {
    QTest::addColumn<QString>("screenName");
    for (const Screen& s : kScreens) QTest::newRow(s.name) << QString::fromLatin1(s.name);
  }
  void theWindowFitsItsScreen() {
    QFETCH(QString, screenName);
    QScreen* screen = screenNamed(screenName);
    const QRect free = screen->availableGeometry();
    MainWindow window(*model_);
    window.setScreen(screen);
    window.move(free.topLeft() + QPoint(40, 40));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.screen(), screen);

    QTRY_VERIFY2(free.contains(window.frameGeometry()),
                 qPrintable(describe(window.frameGeometry()) + " on " + describe(free)));
    if (free.height() >= 800) {
      QCOMPARE(window.content()->size(), QSize(980, 680));
      QCOMPARE(window.content()->minimumSize(), QSize(860, 600));
    }

    // The sidebar's footer is in view, and so is the end of every page once scrolled to.
    auto* version = window.findChild<QLabel*>(QStringLiteral("versionLine"));
    QVERIFY(version && version->isVisible());
    QVERIFY2(free.contains(globalRect(version)), qPrintable(describe(globalRect(version))));
    auto* detail = window.findChild<QScrollArea*>(QStringLiteral("detail"));
    QVERIFY(detail);
    for (const Page& page : Page::allCases()) {
      const QByteArray name = page.title().toUtf8();
      model_->setPage(page);
      QTRY_VERIFY2(window.findChild<QWidget*>(QStringLiteral("page")), name);
      QWidget* column = detail->widget();
      QTRY_VERIFY2(column->height() >= column->minimumSizeHint().height(), name);
      detail->verticalScrollBar()->setValue(detail->verticalScrollBar()->maximum());
      const QRect viewport = globalRect(detail->viewport());
      QVERIFY2(free.contains(viewport), name + ": " + describe(viewport).toUtf8());
      const QRect end(column->mapToGlobal(QPoint(0, column->height() - 1)), QSize(1, 1));
      QVERIFY2(viewport.contains(end),
               name + ": " + (describe(end) + " in " + describe(viewport)).toUtf8());
    }
  }

  // A window taken from a large screen to a small one is fitted to the small one.
  void aWindowMovedToASmallScreenFitsIt() {
    QScreen* large = screenNamed(QStringLiteral("1920x1080"));
    QScreen* small = screenNamed(QStringLiteral("980x600"));
    MainWindow window(*model_);
    window.setScreen(large);
    window.move(large->geometry().topLeft() + QPoint(40, 40));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.content()->size(), QSize(980, 680));
    window.setScreen(small);
    window.move(small->geometry().topLeft());
    QTRY_COMPARE(window.screen(), small);
    QTRY_VERIFY2(small->availableGeometry().contains(window.frameGeometry()),
                 qPrintable(describe(window.frameGeometry())));
  }
};

int main(int argc, char** argv) {
  QList<TestScreen> screens;
  for (const Screen& s : kScreens) screens.append({QString::fromLatin1(s.name), s.area});
  return execOnScreens(screens, argc, argv, [&] {
    ScreenFitTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
  });
}

#include "window_screen_fit_test.moc"
