// Brand strings from a property list, and the pages.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/brand.hpp"
#include "core/page.hpp"

class BrandTest : public QObject {
  Q_OBJECT

 private slots:
  void plistValues_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a string") << "CFBundleName" << "Kestrune Test";
    QTest::newRow("an empty string is used as it is") << "VEKCompany" << "";
    QTest::newRow("a number gives the default") << "VEKWebsite" << "default";
    QTest::newRow("a missing key gives the default") << "VEKCLIName" << "default";
    QTest::newRow("a key inside a nested dictionary is not top level") << "Inner" << "default";
    QTest::newRow("markup in a value is text") << "VEKBrand" << "Quill & <mere>";
  }

  void plistValues() {
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("Info.plist");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n");
    f.write(R"(
<dict>
  <key>Nested</key>
  <dict><key>Inner</key><string>nested value</string></dict>
  <key>CFBundleName</key>
  <string>Kestrune Test</string>
  <key>VEKCompany</key>
  <string></string>
  <key>VEKWebsite</key>
  <integer>5</integer>
  <key>VEKBrand</key>
  <string>Quill &amp; &lt;mere&gt;</string>
</dict>
</plist>
)");
    f.close();
    QCOMPARE(Brand::plistAt(path, key, "default"), expected);
  }

  void unreadablePlistGivesDefaults() {
    QTemporaryDir dir;
    QCOMPARE(Brand::plistAt(dir.filePath("missing.plist"), "CFBundleName", "d"), QString("d"));
    const QString broken = dir.filePath("broken.plist");
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<plist><dict><key>CFBundleName</key><string>cut");
    f.close();
    QCOMPARE(Brand::plistAt(broken, "CFBundleName", "d"), QString("d"));
  }

  void defaultsWithoutABundle() {
    // This test program sits in no bundle: every key gives its default.
    QCOMPARE(Brand::name(), QString("VEK Kestrune"));
    QCOMPARE(Brand::version(), QString("dev"));
    QCOMPARE(Brand::brand(), QString("Quillmere"));
    QCOMPARE(Brand::company(), QString("Tarnvale"));
    QCOMPARE(Brand::cliName(), QString("sorvane"));
  }

  void pages() {
    QStringList raw;
    QStringList symbols;
    for (const Page& p : Page::allCases()) {
      raw.append(p.rawValue());
      symbols.append(p.systemImage());
      QCOMPARE(Page::fromRaw(p.rawValue()), std::optional<Page>(p));
    }
    QCOMPARE(raw, QStringList({"Dashboard", "Lightroom Checkup", "Send from Photos",
                               "Import Card", "Catalogs", "Settings", "Activity"}));
    QCOMPARE(symbols, QStringList({"gauge.with.dots.needle.33percent", "stethoscope",
                                   "photo.on.rectangle.angled", "sdcard", "books.vertical",
                                   "gearshape", "list.bullet.rectangle"}));
    QVERIFY(!Page::fromRaw("dashboard"));
    QVERIFY(!Page::fromRaw("Dashboard "));
    QVERIFY(Page(Page::card) == Page::card);
    QVERIFY(!(Page(Page::card) == Page::catalogs));
  }
};

QTEST_GUILESS_MAIN(BrandTest)
#include "core_brand_test.moc"
