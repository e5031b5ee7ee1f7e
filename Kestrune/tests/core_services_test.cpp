// Open at Login (the autostart entry) and mount notifications of the volumes folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_model.hpp"
#include "core/autostart.hpp"
#include "core/fake_platform_services.hpp"
#include "core/mount_watcher.hpp"
#include "support/fake_helper.hpp"

namespace {

// Reads an Exec value back the way a desktop session does: first the string escapes of the
// file format, then the quoting rule of the Exec key. Returns the one argument it holds.
QString execArgument(const QString& value) {
  // The two layers are undone in the reverse of the order they were written in. The value \\$ in
  // the file becomes \$ here, and the second pass turns that into a plain $.
  QString unescaped;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing after it to escape, so it falls through and is
    // kept as an ordinary character.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const QChar e = value[++i];
      if (e == 'n') unescaped += '\n';
      else if (e == 't') unescaped += '\t';
      else if (e == 'r') unescaped += '\r';
      else if (e == 's') unescaped += ' ';
      else if (e == '\\') unescaped += '\\';
      else return "<invalid string escape>";
      continue;
    }
    unescaped += value[i];
  }
  // The size check catches a value that is one lone quote, which both starts and ends with a
  // quote.
  if (!unescaped.startsWith('"') || !unescaped.endsWith('"') || unescaped.size() < 2) {
    return "<not quoted>";
  }
  QString arg;
  // Runs between the outer quotes only. Stopping one short of the closing quote also keeps each
  // ++i below within the string.
  for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
    const QChar c = unescaped[i];
    if (c == '\\') {
      const QChar e = unescaped[++i];
      if (e != '"' && e != '`' && e != '$' && e != '\\') return "<invalid quoting escape>";
      arg += e;
    } else if (c == '%') {
      // A percent sign introduces a field code in an Exec value, so a literal one has to be
      // doubled: 100%% reads back as 100%.
      if (unescaped[++i] != '%') return "<field code>";
      arg += '%';
    } else if (c == '"' || c == '`' || c == '$') {
      // These characters may stand inside the quotes only after a backslash, which the first
      // branch has already consumed.
      return "<unescaped reserved character>";
    } else {
      arg += c;
    }
  }
  return arg;
}

// Returns the first Exec line's value still escaped, ready for execArgument(). The result is a
// null string when the file can't be opened or has no such line.
QString execValue(const QString& entryPath) {
  QFile f(entryPath);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("Exec=")) return QString::fromUtf8(line.mid(5));
  }
  return QString();
}

// Creates missing parents as well. The DCIM folder is the only difference between a camera card
// and any other volume in these tests.
void makeVolume(const QString& path, bool withDcim) {
  QDir().mkpath(path);
  if (withDcim) QDir().mkpath(path + "/DCIM/100CANON");
}

}  // namespace

class ServicesTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;

 private slots:
  // Runs before every test function and every data row, so each starts with an empty home. Setting
  // the variable again also undoes the relative value one of the tests leaves in it.
  void init() {
    QDir(home_.path()).removeRecursively();
    QDir().mkpath(home_.path());
    qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
  }

  void quoteExec_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "/opt/kestrune/Kestrune" << R"("/opt/kestrune/Kestrune")";
    QTest::newRow("space") << "/opt/My Apps/Kestrune" << R"("/opt/My Apps/Kestrune")";
    // Without the C++ escapes the file holds "/a\\"b": the quoting rule puts one backslash before
    // the inner quote, then the string escape doubles that backslash.
    QTest::newRow("double quote") << "/a\"b" << "\"/a\\\\\"b\"";
    QTest::newRow("dollar and backtick") << "/$HOME/`id`" << "\"/\\\\$HOME/\\\\`id\\\\`\"";
    // One backslash in the path becomes four in the file: the quoting rule makes it two, and the
    // string escape doubles each of those.
    QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\\\\\b\"";
    QTest::newRow("percent") << "/100%/k" << R"("/100%%/k")";
  }

  void quoteExec() {
    QFETCH(QString, path);
    QFETCH(QString, quoted);
    QCOMPARE(Autostart::quoteExec(path), quoted);
    // Reading the expected text back checks the table itself, independently of quoteExec(): a
    // wrong row can't pass just because the code agrees with it.
    QCOMPARE(execArgument(quoted), path);
  }

  void roundTrip() {
    // One path with everything that needs care at once: spaces, double quotes, a dollar sign,
    // backticks, a percent sign and a backslash.
    const QString exe = "/opt/Tarn vale/\"Kest\" $HOME `x` 100% a\\b/Kestrune";
    const QString entry = home_.filePath("config/autostart/kestrune.desktop");
    QCOMPARE(Autostart::entryPath(), entry);
    QVERIFY(!Autostart::isEnabled());
    // The optional carries an error message, so an empty one means success.
    QCOMPARE(Autostart::setEnabled(true, exe), std::optional<QString>());
    QVERIFY(Autostart::isEnabled());
    QCOMPARE(execArgument(execValue(entry)), exe);
    // Rewriting replaces the entry whole and leaves no temporary file beside it.
    QCOMPARE(Autostart::setEnabled(true, exe), std::optional<QString>());
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // also fail this.
    QCOMPARE(QDir(home_.filePath("config/autostart")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"kestrune.desktop"}));
    QCOMPARE(Autostart::setEnabled(false, exe), std::optional<QString>());
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!Autostart::isEnabled());
    // Turning off what is already off is success.
    QCOMPARE(Autostart::setEnabled(false, exe), std::optional<QString>());
  }

  void disabledEntries_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("enabled");
    // An entry that exists counts as enabled unless one of its keys turns it off. The last row
    // also has spaces around the equals sign, which must not hide the key.
    QTest::newRow("plain entry") << QByteArray("[Desktop Entry]\nExec=\"/k\"\n") << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nHidden=true\n") << false;
    QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
    QTest::newRow("gnome off")
        << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n") << false;
  }

  void disabledEntries() {
    QFETCH(QByteArray, content);
    QFETCH(bool, enabled);
    // The entry is written by hand here, not through setEnabled(), so its folder has to be made
    // first.
    QDir().mkpath(home_.filePath("config/autostart"));
    QFile f(Autostart::entryPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QCOMPARE(Autostart::isEnabled(), enabled);
  }

  void failureToWrite() {
    // A file where the folder should be: tests may run as root, so permissions can't block.
    QDir().mkpath(home_.filePath("config"));
    QFile blocker(home_.filePath("config/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::optional<QString> error = Autostart::setEnabled(true, "/k");
    QVERIFY(error.has_value());
    // The message has to name the folder that could not be made, not merely report that something
    // failed.
    QVERIFY(error->contains(home_.filePath("config/autostart")));
    QVERIFY(!Autostart::isEnabled());
  }

  void relativeConfigHomeIsIgnored() {
    const QByteArray oldHome = qgetenv("HOME");
    // Points the fallback at the test's own folder: with a relative config home ignored, the entry
    // path is built from HOME and .config.
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(Autostart::entryPath(), home_.path() + "/.config/autostart/kestrune.desktop");
    qputenv("HOME", oldHome);
  }

  void announcesNewVolumesOnce() {
    QTemporaryDir root;
    QTemporaryDir staging;
    // Made before the watcher exists, so it belongs to the starting state and must not be
    // announced as new.
    makeVolume(root.filePath("ALREADY"), true);
    MountWatcher watcher(root.path());
    QSignalSpy spy(&watcher, &MountWatcher::volumeMounted);
    QSignalSpy gone(&watcher, &MountWatcher::volumeUnmounted);

    makeVolume(staging.filePath("EOS_DIGITAL"), true);
    // The volume is built elsewhere and renamed into place, so it appears in one step with its
    // contents already inside.
    QVERIFY(QDir().rename(staging.filePath("EOS_DIGITAL"), root.filePath("EOS_DIGITAL")));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    QCOMPARE(spy.at(0).at(0).toString(), root.filePath("EOS_DIGITAL"));
    // The count has already reached one; the extra wait gives a duplicate announcement time to
    // show up.
    QTest::qWait(300);
    QCOMPARE(spy.count(), 1);

    QCOMPARE(gone.count(), 0);

    // Gone, announced with the path it came with; and back: a new appearance.
    QVERIFY(QDir(root.filePath("EOS_DIGITAL")).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 10000);
    QCOMPARE(gone.at(0).at(0).toString(), root.filePath("EOS_DIGITAL"));
    // It comes back without a DCIM folder and is still announced: the watcher reports any volume,
    // and telling cards apart happens later, in the model.
    makeVolume(root.filePath("EOS_DIGITAL"), false);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
    for (const QList<QVariant>& args : spy) QVERIFY(!args.at(0).toString().endsWith("ALREADY"));

    // One that was there from the start is announced when it goes.
    QVERIFY(QDir(root.filePath("ALREADY")).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 2, 10000);
    QCOMPARE(gone.at(1).at(0).toString(), root.filePath("ALREADY"));
  }

  void mountOnAnExistingFolder() {
    // The desktop creates the mount point first and mounts on it a moment later; only the
    // mount table shows the second step. Needs the right to mount (CI runs as root).
    QTemporaryDir root;
    const QString point = root.filePath("CARD");
    // The folder exists before the watcher starts, so its mere presence is no news and the one
    // expected signal must come from the mount.
    QVERIFY(QDir().mkpath(point));
    MountWatcher watcher(root.path());
    QSignalSpy spy(&watcher, &MountWatcher::volumeMounted);
    QSignalSpy gone(&watcher, &MountWatcher::volumeUnmounted);
    // A nonzero result also covers a mount command that can't be started, so the test is skipped
    // in that case too.
    if (QProcess::execute("mount", {"-t", "tmpfs", "kestrune-test", point}) != 0) {
      QSKIP("mounting is not allowed here");
    }
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    QCOMPARE(spy.at(0).at(0).toString(), point);
    // Unmounted, the folder stays behind: the card is gone all the same.
    QCOMPARE(QProcess::execute("umount", {point}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 10000);
    QCOMPARE(gone.at(0).at(0).toString(), point);
    QVERIFY(QFileInfo(point).isDir());
  }

  void mountedCardReachesTheModel_data() {
    QTest::addColumn<bool>("withDcim");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("refreshes");
    QTest::addColumn<bool>("asks");
    // The three rows separate the two decisions: a card always causes a refresh, the prompt
    // setting only decides whether to ask, and a volume without DCIM does neither.
    QTest::newRow("card, prompt on") << true << QByteArray(R"({"card_prompt":true})") << true << true;
    QTest::newRow("card, prompt off") << true << QByteArray(R"({"card_prompt":false})") << true << false;
    QTest::newRow("not a card") << false << QByteArray(R"({"card_prompt":true})") << false << false;
  }

  void mountedCardReachesTheModel() {
    QFETCH(bool, withDcim);
    QFETCH(QByteArray, settings);
    QFETCH(bool, refreshes);
    QFETCH(bool, asks);
    FakeHelper fake;
    fake.answer("settings-get", settings);
    QTemporaryDir root;
    QTemporaryDir staging;
    AppModel model;
    // The test keeps its own share of the services so that it can read the activation count after
    // the model has used them.
    auto services = std::make_shared<FakePlatformServices>();
    model.setServices(services);
    model.setMountWatcher(std::make_unique<MountWatcher>(root.path()));
    makeVolume(staging.filePath("CARD"), withDcim);
    QVERIFY(QDir().rename(staging.filePath("CARD"), root.filePath("CARD")));
    if (refreshes) {
      QTRY_COMPARE_WITH_TIMEOUT(fake.commandWords(), QString("status settings catalogs"), 10000);
    }
    // For a volume that is no card there is no event to wait for, so only a quiet period can show
    // that nothing ran. For a card, it would reveal a command too many.
    QTest::qWait(500);
    QCOMPARE(fake.commandWords(), refreshes ? QString("status settings catalogs") : QString());
    QCOMPARE(model.insertedCard(), asks ? std::optional<QString>(root.filePath("CARD"))
                                        : std::optional<QString>());
    // The app is brought forward exactly when it has a question to ask, not on every refresh.
    QCOMPARE(services->activations, asks ? 1 : 0);
  }

  // The question about a card goes with the card: taken out while asked, or while the model
  // was still refreshing before asking, and another card going leaves it alone.
  void aRemovedCardIsNotAskedAbout_data() {
    QTest::addColumn<QString>("removed");
    QTest::addColumn<bool>("whileRefreshing");
    QTest::addColumn<bool>("asked");
    QTest::newRow("taken out while asked") << "CARD" << false << false;
    QTest::newRow("taken out while refreshing") << "CARD" << true << false;
    QTest::newRow("another card taken out") << "OTHER" << false << true;
  }
  void aRemovedCardIsNotAskedAbout() {
    QFETCH(QString, removed);
    QFETCH(bool, whileRefreshing);
    QFETCH(bool, asked);
    FakeHelper fake;
    fake.answer("settings-get", R"({"card_prompt":true})");
    // Holds up the status command, which leaves time to remove the card while the refresh is still
    // under way.
    if (whileRefreshing) fake.setFile("status.sleep", "1");
    QTemporaryDir root;
    QTemporaryDir staging;
    // Present before the watcher starts, so it raises no question itself and matters only when it
    // is the one removed.
    makeVolume(root.filePath("OTHER"), true);
    AppModel model;
    model.setMountWatcher(std::make_unique<MountWatcher>(root.path()));
    makeVolume(staging.filePath("CARD"), true);
    QVERIFY(QDir().rename(staging.filePath("CARD"), root.filePath("CARD")));
    if (whileRefreshing) {
      // Seeing status alone proves that the refresh has begun and has not yet moved on to
      // settings, which is the moment the card must go.
      QTRY_COMPARE_WITH_TIMEOUT(fake.commandWords(), QString("status"), 10000);
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(model.insertedCard(), 10000);
    }
    QVERIFY(QDir(root.filePath(removed)).removeRecursively());
    // Waits for the whole refresh to finish. Checked earlier, an empty insertedCard() could just
    // mean that the question had not come up yet.
    QTRY_COMPARE_WITH_TIMEOUT(fake.commandWords(), QString("status settings catalogs"), 10000);
    QTest::qWait(500);
    QCOMPARE(model.insertedCard(),
             asked ? std::optional<QString>(root.filePath("CARD")) : std::optional<QString>());
  }

  void defaultVolumesRoot() {
    // init() does not touch this variable, so the test clears it before checking the default and
    // again at the end, for whatever runs next.
    qunsetenv("VEK_VOLUMES_ROOT");
    QCOMPARE(MountWatcher::defaultRoot(), QString("/Volumes"));
    qputenv("VEK_VOLUMES_ROOT", "/media/test");
    QCOMPARE(MountWatcher::defaultRoot(), QString("/media/test"));
    qunsetenv("VEK_VOLUMES_ROOT");
  }
};

// No window system is needed: a core application's event loop is enough to deliver the signals
// these tests wait for.
QTEST_GUILESS_MAIN(ServicesTest)
#include "core_services_test.moc"
