// Brand strings from a property list, and the pages.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include "core/brand.hpp"
#include "core/page.hpp"

namespace {

// The document types an Info.plist declares: for each, its LSHandlerRank and content types.
QList<QPair<QString, QStringList>> documentTypes(const QString& path) {
  QList<QPair<QString, QStringList>> types;
  QFile file(path);
  // An unreadable file gives an empty list, which then fails the caller's comparison.
  if (!file.open(QIODevice::ReadOnly)) return types;
  QXmlStreamReader xml(&file);
  xml.readNextStartElement();  // plist
  xml.readNextStartElement();  // dict
  while (xml.readNextStartElement()) {
    // Reading a key's text leaves the reader on its end tag, where name() is still "key", so
    // nothing is skipped and the next turn meets the value. That value is not a key and is skipped
    // whole, nested content included. For CFBundleName, one turn consumes the key and the next its
    // string.
    if (xml.name() != QLatin1String("key") || xml.readElementText() != "CFBundleDocumentTypes") {
      if (xml.name() != QLatin1String("key")) xml.skipCurrentElement();
      continue;
    }
    xml.readNextStartElement();           // array
    while (xml.readNextStartElement()) {  // one dict per type
      QPair<QString, QStringList> type;
      // Each turn has to consume one key and its whole value; the loop ends at the closing tag of
      // this type's dict.
      while (xml.readNextStartElement()) {
        const QString key = xml.readElementText();
        xml.readNextStartElement();
        if (key == QLatin1String("LSHandlerRank")) {
          type.first = xml.readElementText();
        } else if (key == QLatin1String("LSItemContentTypes")) {
          while (xml.readNextStartElement()) type.second << xml.readElementText();
        } else {
          // Steps over a value of any shape. Left unread, its inner elements would be taken for
          // the next keys.
          xml.skipCurrentElement();
        }
      }
      // Types keep the order of the file, and one without a rank is listed with an empty first
      // text.
      types << type;
    }
    // The list has been found, so the rest of the property list is not read.
    break;
  }
  return types;
}

}  // namespace

// Each private slot is one test, run by Qt Test; a slot ending in _data supplies the rows for the
// test it is named after.
class BrandTest : public QObject {
  Q_OBJECT

 private slots:
  void plistValues_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a string") << "CFBundleName" << "Kestrune Test";
    // An empty string that is present must be told apart from a missing key: this row expects ""
    // although the default passed is "default".
    QTest::newRow("an empty string is used as it is") << "VEKCompany" << "";
    QTest::newRow("a number gives the default") << "VEKWebsite" << "default";
    QTest::newRow("a missing key gives the default") << "VEKCLIName" << "default";
    // The file does hold Inner with the text "nested value", but inside Nested, so a search
    // through all levels would fail here.
    QTest::newRow("a key inside a nested dictionary is not top level") << "Inner" << "default";
    QTest::newRow("markup in a value is text") << "VEKBrand" << "Quill & <mere>";
  }

  // Runs once per row and writes the same file each time, in a temporary folder that is removed
  // when the test returns.
  void plistValues() {
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("Info.plist");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written apart from the rest because an XML declaration must be the very first thing in a
    // document, and the raw string below begins with a line break.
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
    // Closing flushes the buffered text to disk, so the lookup, which opens the file by its path,
    // sees all of it.
    f.close();
    QCOMPARE(Brand::plistAt(path, key, "default"), expected);
  }

  // What macOS needs of the bundle: drops of folders and any file on its icon, the reason it
  // asks to drive other apps, and the system the login item needs. The brand strings read
  // from it are still found past those entries.
  void theBundlesPlistDeclaresWhatMacOsNeeds() {
    const QString plist = QStringLiteral(KESTRUNE_APP_BUNDLE "/Contents/Info.plist");
    // The lookups in this test pass an empty default, so a missing key fails its check and does
    // not pass unnoticed.
    QCOMPARE(Brand::plistAt(plist, "LSMinimumSystemVersion", ""), QString("13.0"));
    const QString why = Brand::plistAt(plist, "NSAppleEventsUsageDescription", "");
    QVERIFY2(why.contains("Photos") && why.contains("Finder") && why.endsWith('.'),
             qPrintable(why));
    // Compares the whole list, so a further type, another rank or a changed order fails too.
    QCOMPARE(documentTypes(plist),
             (QList<QPair<QString, QStringList>>{{"Alternate", {"public.folder"}},
                                                 {"Alternate", {"public.data"}}}));
    // The system asks before the app reads a card or one of these folders, giving the reason.
    for (const char* key : {"NSRemovableVolumesUsageDescription", "NSDesktopFolderUsageDescription",
                            "NSDocumentsFolderUsageDescription",
                            "NSDownloadsFolderUsageDescription"}) {
      const QString reason = Brand::plistAt(plist, key, "");
      // The length check refuses an empty or token text, and the key is the failure message, so
      // the log names the entry at fault.
      QVERIFY2(reason.size() > 20 && reason.endsWith('.'), key);
    }
    QVERIFY(Brand::plistAt(plist, "NSRemovableVolumesUsageDescription", "").contains("card"));
    QCOMPARE(Brand::plistAt(plist, "CFBundleDevelopmentRegion", ""), QString("en"));
    QCOMPARE(Brand::plistAt(plist, "CFBundleName", ""), QString("VEK Kestrune"));
    QCOMPARE(Brand::plistAt(plist, "VEKCLIName", ""), QString("sorvane"));
  }

  // The hardened runtime lets a signed app send Apple events only with this entitlement.
  void theEntitlementsAllowAppleEvents() {
    QFile f(QStringLiteral(KESTRUNE_ENTITLEMENTS));
    QVERIFY2(f.open(QIODevice::ReadOnly), KESTRUNE_ENTITLEMENTS);
    QXmlStreamReader xml(&f);
    QStringList keys;
    QString lastKey;
    bool allowed = false;
    while (xml.readNextStartElement()) {
      // Going on without skipping lets the next read enter the element's children.
      if (xml.name() == u"plist" || xml.name() == u"dict") continue;
      if (xml.name() == u"key") {
        lastKey = xml.readElementText();
        keys << lastKey;
      } else {
        // A boolean in a property list is the element itself, so its name is the value: true sets
        // the flag, false leaves it unset.
        if (lastKey == u"com.apple.security.automation.apple-events")
          allowed = xml.name() == u"true";
        xml.skipCurrentElement();
      }
    }
    // A parse error ends the loop just as a closing tag does, so it has to be ruled out before the
    // results count.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // An exact match: any further entitlement fails this test until it is added here.
    QCOMPARE(keys, QStringList{"com.apple.security.automation.apple-events"});
    QVERIFY(allowed);
  }

  // Covers a file that does not exist and one that stops in the middle of a value. The half-read
  // text "cut" must not be returned.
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

  // The fallback name and command name equal those expected of the bundle's own property list
  // above, while the version falls back to "dev".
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
      // Turning a page into its raw text and back must give the same page, for every page there
      // is.
      QCOMPARE(Page::fromRaw(p.rawValue()), std::optional<Page>(p));
    }
    // Fixes the order of allCases() as well as the texts; a new page has to be added at the same
    // position in both lists.
    QCOMPARE(raw, QStringList({"Dashboard", "Lightroom Checkup", "Send from Photos", "Import Card",
                               "Catalogs", "Settings", "Activity"}));
    QCOMPARE(symbols, QStringList({"gauge.with.dots.needle.33percent", "stethoscope",
                                   "photo.on.rectangle.angled", "sdcard", "books.vertical",
                                   "gearshape", "list.bullet.rectangle"}));
    // The lookup is exact: neither another letter case nor a trailing space is forgiven.
    QVERIFY(!Page::fromRaw("dashboard"));
    QVERIFY(!Page::fromRaw("Dashboard "));
    QVERIFY(Page(Page::card) == Page::card);
    QVERIFY(!(Page(Page::card) == Page::catalogs));
  }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(BrandTest)
#include "core_brand_test.moc"
