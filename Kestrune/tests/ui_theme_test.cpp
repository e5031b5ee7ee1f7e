// The theme's building blocks, the one-pass formatter, byte counts and the text walker.
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <climits>

#include "core/page.hpp"
#include "support/visible_texts.hpp"
#include "ui/format.hpp"
#include "ui/icons.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// The colour at (x, y) of what `w` draws, over an opaque `background`.
QColor pixelOver(QWidget* w, const QColor& background, int x, int y) {
  // The image has one pixel for each unit of the widget's size, so (x, y) are widget coordinates
  // and must lie inside it: for a width of 400 the last column is 399.
  QImage image(w->size(), QImage::Format_ARGB32);
  image.fill(background);
  w->render(&image);
  return image.pixelColor(x, y);
}

// Compares each colour channel by itself and leaves alpha out. With the default tolerance, 100
// against 103 is near and 100 against 104 is not; this absorbs rounding in the drawing.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Gives the colour expected where `top` is painted at opacity `alpha` (0 to 1) over an opaque
// `bottom`. A channel of 200 over 100 at 0.75 gives 150 + 25 = 175.
QColor blend(const QColor& top, double alpha, const QColor& bottom) {
  const auto mix = [&](int t, int b) {
    return static_cast<int>(std::lround(t * alpha + b * (1 - alpha)));
  };
  return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                mix(top.blue(), bottom.blue()));
}

}  // namespace

class ThemeTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { applyAppearance(*qApp); }

  // The formatted text is worked out while the table is built, since argument lists of different
  // lengths and types don't fit one column. The test itself only compares.
  void fillsPlaceholdersInOnePass_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("got");

    QTest::newRow("count and text")
        << "%lld photos/videos found (%@)."
        << "3 photos/videos found (1.5 MB)."
        << fmt(QStringLiteral("%lld photos/videos found (%@)."), {3, QStringLiteral("1.5 MB")});
    // Filling one placeholder at a time would go wrong here: after the first step the next %@ is
    // the one inside the file name, and the result would be "• a b %1 %2 %lld.jpg: %@".
    QTest::newRow("placeholders inside an argument stay")
        << "• %@: %@"
        << "• a %@ %lld.jpg: b %1 %2"
        << fmt(QStringLiteral("• %@: %@"),
               {QStringLiteral("a %@ %lld.jpg"), QStringLiteral("b %1 %2")});
    // The second count is the largest 64-bit value, so one that passed through a 32-bit int on the
    // way would come out wrong.
    QTest::newRow("negative and 64-bit counts")
        << "%lld / %lld"
        << "-5 / 9223372036854775807"
        << fmt(QStringLiteral("%lld / %lld"), {-5, std::numeric_limits<qint64>::max()});
    QTest::newRow("a missing argument leaves its placeholder")
        << "Send %lld of %lld"
        << "Send 2 of %lld" << fmt(QStringLiteral("Send %lld of %lld"), {2});
    QTest::newRow("extra arguments are ignored")
        << "Call %@"
        << "Call Ann" << fmt(QStringLiteral("Call %@"), {"Ann", "Bob"});
    // "%l" begins like %lld but doesn't finish, and the last percent ends the string, so the scan
    // has to cope with running out of characters. The argument is then left over.
    QTest::newRow("a lone percent is text") << "100% %l %"
                                            << "100% %l %" << fmt(QStringLiteral("100% %l %"), {1});
  }
  void fillsPlaceholdersInOnePass() {
    QFETCH(QString, expected);
    QFETCH(QString, got);
    QCOMPARE(got, expected);
  }

  void doublesAmpersands() {
    // Qt takes a single ampersand in a button's text for a shortcut mark and hides it; a doubled
    // one is drawn as one. Each ampersand is doubled by itself, so two become four.
    QCOMPARE(escapeMnemonic(QStringLiteral("Catalog: R&D <b>")),
             QStringLiteral("Catalog: R&&D <b>"));
    QCOMPARE(escapeMnemonic(QStringLiteral("&&")), QStringLiteral("&&&&"));
    // What a button shows from such a text is the data itself.
    QPushButton button(escapeMnemonic(QStringLiteral("Call R&D")));
    QCOMPARE(textsOf(&button), QStringList{QStringLiteral("Call R&D")});
  }

  void byteCounts_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "Zero KB";
    QTest::newRow("one") << qint64(1) << "1 byte";
    QTest::newRow("below a KB") << qint64(999) << "999 bytes";
    QTest::newRow("a KB") << qint64(1000) << "1 KB";
    QTest::newRow("KB has no decimals") << qint64(1499) << "1 KB";
    // Units step by 1000, and the unit must be settled after rounding: 999,999 bytes round to 1000
    // KB, which has to carry over to 1 MB.
    QTest::newRow("rounds up into MB") << qint64(999999) << "1 MB";
    QTest::newRow("MB with one decimal") << qint64(1500000) << "1.5 MB";
    QTest::newRow("no padding zero") << qint64(2000000) << "2 MB";
    // 1,234,567,890 divided by 10^9 is 1.2345…, cut to two decimals by rounding. MB keep one
    // decimal and KB none.
    QTest::newRow("GB with two decimals") << qint64(1234567890) << "1.23 GB";
    QTest::newRow("TB") << qint64(5000000000000) << "5 TB";
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9.22 EB";
    // The smallest qint64 has no positive counterpart, so simply negating it to format its size
    // would overflow.
    QTest::newRow("smallest does not overflow") << std::numeric_limits<qint64>::min() << "-9.22 EB";
  }
  void byteCounts() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(byteCountText(bytes), text);
  }

  // A progress bar counts in int while the helper's counts are 64-bit, so large totals are scaled
  // down to INT_MAX and small ones are passed through as they are.
  void progressFitsAnIntBar_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maximum");
    QTest::newRow("small") << qint64(40) << qint64(100) << 40 << 100;
    // A range of 0 to 0 is what QProgressBar shows as busy without a percentage, so a missing
    // total needs no division and no special case in the caller.
    QTest::newRow("no total") << qint64(5) << qint64(0) << 0 << 0;
    QTest::newRow("done beyond total") << qint64(150) << qint64(100) << 100 << 100;
    QTest::newRow("negative done") << qint64(-3) << qint64(100) << 0 << 100;
    QTest::newRow("complete") << qint64(7) << qint64(7) << 7 << 7;
    // Half of INT_MAX is 1073741823.5, which rounds up to 1073741824, the INT_MAX / 2 + 1 expected
    // here.
    QTest::newRow("half of 2^40") << (qint64(1) << 39) << (qint64(1) << 40) << (INT_MAX / 2 + 1)
                                  << INT_MAX;
    // Multiplying such a count by INT_MAX before dividing would overflow 64 bits, so the scaling
    // has to avoid that and still reach exactly the full bar.
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max()
                               << std::numeric_limits<qint64>::max() << INT_MAX << INT_MAX;
  }
  void progressFitsAnIntBar() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(int, value);
    QFETCH(int, maximum);
    const ProgressRange r = progressRange(done, total);
    QCOMPARE(r.value, value);
    QCOMPARE(r.maximum, maximum);
  }

  void plainLabelsNeverRenderMarkup() {
    const QString markup = QStringLiteral("<b>IMG_1.jpg</b> <img src=\"file:///etc/x.png\">");
    PlainLabel label(markup);
    // A plain QLabel detects markup by default, so it stands for what the text would look like if
    // rendered.
    QLabel autoLabel(markup);
    label.adjustSize();
    autoLabel.adjustSize();
    QCOMPARE(label.textFormat(), Qt::PlainText);
    // Shown as markup, the tags would vanish and the label would be much narrower.
    QVERIFY(label.sizeHint().width() > autoLabel.sizeHint().width() + 50);
    QCOMPARE(textsOf(&label), QStringList{markup});
  }

  void panelSpansTheColumn() {
    QWidget column;
    column.resize(400, 120);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new Panel(QStringLiteral("Card"), QStringLiteral("sdcard"), &column);
    panel->body()->addWidget(new PlainLabel(QStringLiteral("x"), panel));
    layout->addWidget(panel);
    // The stretch takes up the spare height, so the panel keeps its natural height at the top.
    // With no margins on the layout, its width must be the column's full 400.
    layout->addStretch(1);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    QCOMPARE(panel->width(), 400);
    // The fill reaches the right-hand side, the border is brass at 35 %, and the heading
    // starts 14 in from the left.
    const QColor white(255, 255, 255);
    // Column 392 is inside the fill, 8 in from the right, and 399 is the border itself. Half the
    // height keeps both points away from the corners. The border gets the wider tolerance of 12,
    // as its colour is mixed from two.
    QVERIFY(near(pixelOver(panel, white, 392, panel->height() / 2), vekPanel));
    QVERIFY(near(pixelOver(panel, white, 399, panel->height() / 2), blend(vekBrass, 0.35, vekPanel),
                 12));
    QCOMPARE(panel->heading()->geometry().topLeft(), QPoint(14, 14));
    QCOMPARE(panel->heading()->color(), vekBrass);
  }

  void brassButtonDimsWhilePressed() {
    QPushButton button(QStringLiteral("Import"));
    BrassButtonStyle::apply(&button);
    // Sized after the style is applied, so that the hint already includes the style's font and
    // padding.
    button.resize(button.sizeHint());
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    const QColor white(255, 255, 255);
    const QPoint corner(4, button.height() / 2);  // inside the fill, left of the text
    QVERIFY(near(pixelOver(&button, white, corner.x(), corner.y()), vekCharcoal));
    // Pressed without a release, so the button stays down and can be drawn in that state until the
    // release below.
    QTest::mousePress(&button, Qt::LeftButton);
    QVERIFY(button.isDown());
    // A window paints its own background first: the fill shows over that.
    const QColor behind = button.palette().color(QPalette::Window);
    QVERIFY(
        near(pixelOver(&button, white, corner.x(), corner.y()), blend(vekCharcoal, 0.75, behind)));
    QTest::mouseRelease(&button, Qt::LeftButton);
    QVERIFY(near(pixelOver(&button, white, corner.x(), corner.y()), vekCharcoal));
    // Padding 8/16 around the semibold body text.
    const QFontMetrics metrics(button.font());
    // The 32 is the padding of 16 on each side.
    QVERIFY(button.sizeHint().width() >= metrics.horizontalAdvance(QStringLiteral("Import")) + 32);
    QCOMPARE(button.font().weight(), QFont::DemiBold);
  }

  void everyPageAndViewSymbolHasAGlyph() {
    // The symbols used in the views are listed by hand, so a new one is covered only once it is
    // added here. The pages' own symbols are appended from the list of pages and follow it by
    // themselves.
    QStringList names = {"scope",
                         "exclamationmark.triangle.fill",
                         "exclamationmark.circle.fill",
                         "exclamationmark.octagon.fill",
                         "exclamationmark.shield.fill",
                         "checkmark.circle.fill",
                         "checkmark.shield.fill",
                         "checkmark.seal.fill",
                         "checkmark.seal",
                         "info.circle.fill",
                         "slider.horizontal.3",
                         "checklist",
                         "flag.checkered",
                         "externaldrive.badge.checkmark",
                         "internaldrive",
                         "eye",
                         "book.closed",
                         "arrow.triangle.2.circlepath",
                         "camera.aperture",
                         "tray.and.arrow.down",
                         "person.crop.circle.badge.questionmark",
                         "folder",
                         "lightbulb"};
    for (const Page& page : Page::allCases()) names.append(page.systemImage());
    for (const QString& name : names) {
      QVERIFY2(Icons::known(name), qPrintable(name));
      // Something is drawn, in the colour asked for.
      const QImage image = Icons::pixmap(name, vekGood, 32).toImage();
      int inked = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
          if (image.pixelColor(x, y).alpha() > 200) {
            // Only nearly opaque pixels count. Smoothed edges are partly transparent and their
            // colour is less exact, so they would blur the comparison.
            ++inked;
            QVERIFY2(near(image.pixelColor(x, y), vekGood, 8), qPrintable(name));
          }
      // More than 20 of the 1024 pixels must be solid, so an empty picture or a stray dot doesn't
      // pass for a glyph.
      QVERIFY2(inked > 20, qPrintable(name));
    }
    // An unknown name still gives a picture.
    QVERIFY(!Icons::known(QStringLiteral("no.such.symbol")));
    QVERIFY(!Icons::pixmap(QStringLiteral("no.such.symbol"), vekBad).isNull());
  }

  void segmentedPickerKeepsOneChoice() {
    SegmentedPicker picker;
    // Named before the segments are added, since each segment's button is found below by the
    // picker's name, a hyphen and the segment's value: "verify-sha256".
    picker.setObjectName(QStringLiteral("verify"));
    picker.addSegment(QStringLiteral("SHA-256 checksum"), QStringLiteral("sha256"));
    picker.addSegment(QStringLiteral("Byte-by-byte compare"), QStringLiteral("bytes"));
    QStringList emitted;
    connect(&picker, &SegmentedPicker::valueChanged, [&](const QString& v) { emitted << v; });
    // Setting the value from code is silent; only a click emits. A view can therefore copy the
    // model's value in without it coming back as a user's choice.
    picker.setValue(QStringLiteral("bytes"));
    QCOMPARE(picker.value(), QStringLiteral("bytes"));
    QVERIFY(emitted.isEmpty());
    auto* sha = picker.findChild<QAbstractButton*>(QStringLiteral("verify-sha256"));
    QVERIFY(sha);
    QTest::mouseClick(sha, Qt::LeftButton);
    QCOMPARE(picker.value(), QStringLiteral("sha256"));
    QCOMPARE(emitted, QStringList{QStringLiteral("sha256")});
    // A value that is no segment shows none chosen.
    picker.setValue(QStringLiteral("md5"));
    QCOMPARE(picker.value(), QString());
  }

  void visibleTextsFollowLayoutOrder() {
    QWidget root;
    auto* column = new QVBoxLayout(&root);
    auto* row = new QHBoxLayout();
    // Creation order is deliberately unlike layout order: this label is made first and placed
    // last, while the "Card" one is made last and inserted at the top.
    auto* late = new PlainLabel(QStringLiteral("created first, shown last"));
    auto* hidden = new PlainLabel(QStringLiteral("hidden"));
    auto* off = new QCheckBox(QStringLiteral("R&&D"));
    off->setEnabled(false);
    row->addWidget(new PlainLabel(QStringLiteral("a"), TextStyle::body, vekBad));
    row->addWidget(new QPushButton(QStringLiteral("&Send")));
    column->addLayout(row);
    column->addWidget(off);
    column->addWidget(hidden);
    column->addWidget(late);
    hidden->hide();
    column->insertWidget(0, new SymbolLabel(QStringLiteral("sdcard"), QStringLiteral("Card")));

    // `root` is never shown, so a text counts as visible unless it was hidden explicitly. Shortcut
    // marks are undone as well: "&Send" reads "Send" and "R&&D" reads "R&D".
    QCOMPARE(textsOf(&root),
             (QStringList{"Card", "a", "Send", "R&D", "created first, shown last"}));
    const QList<VisibleText> all = visibleTexts(&root);
    // Returns the first entry with that text, or a default-built one when there is none.
    const auto find = [&](const QString& text) {
      for (const VisibleText& t : all)
        if (t.text == text) return t;
      return VisibleText{};
    };
    QCOMPARE(find(QStringLiteral("a")).color, vekBad);
    QCOMPARE(find(QStringLiteral("R&D")).enabled, false);
    QCOMPARE(find(QStringLiteral("R&D")).kind, QStringLiteral("check"));
    QCOMPARE(find(QStringLiteral("Send")).enabled, true);
  }
};

QTEST_MAIN(ThemeTest)
#include "ui_theme_test.moc"
