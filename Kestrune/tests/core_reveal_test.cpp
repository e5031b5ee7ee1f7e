// Showing a file in the file manager, against a file manager of our own on a private session
// bus: it selects the file, or the folder opens when it refuses, is missing or never answers;
// and the call never holds up the event loop.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "platform/qt_platform_services.hpp"

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

}  // namespace

// The file manager's interface, as far as revealFile() uses it.
class FakeFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  enum class Answer { shows, refuses, never };
  Answer answer = Answer::shows;
  QStringList shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    Q_UNUSED(startupId);
    if (answer == Answer::refuses) {
      sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
      return;
    }
    if (answer == Answer::never) {
      setDelayedReply(true);
      return;
    }
    shown << uris;
  }
};

// Stands in for the desktop: records the folders QDesktopServices is asked to open.
class FolderOpener : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

class RevealTest : public QObject {
  Q_OBJECT

  QProcess bus_;
  FakeFileManager manager_;
  FolderOpener opener_;

 private slots:
  void initTestCase() {
#ifdef __APPLE__
    QSKIP("the Finder reveals files there");
#endif
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) QSKIP("no dbus-daemon here");
    bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:tmpdir=") + QDir::tempPath()});
    QVERIFY(bus_.waitForStarted());
    QTRY_VERIFY(bus_.canReadLine());
    const QByteArray address = bus_.readLine().trimmed();
    // Read on the first use of the session bus, which is after this.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    QDBusConnection fm =
        QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("file-manager"));
    QVERIFY(fm.isConnected());
    QVERIFY(fm.registerObject(kPath, &manager_, QDBusConnection::ExportAllSlots));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener_, "open");
  }

  void cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    if (bus_.state() != QProcess::NotRunning) {
      bus_.kill();
      bus_.waitForFinished();
    }
  }

  void init() {
    manager_.shown.clear();
    opener_.opened.clear();
  }

  void revealSelectsOrOpensTheFolder_data() {
    QTest::addColumn<bool>("registered");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("selected");
    QTest::newRow("file manager shows it") << true << int(FakeFileManager::Answer::shows) << true;
    QTest::newRow("file manager refuses") << true << int(FakeFileManager::Answer::refuses) << false;
    QTest::newRow("no file manager") << false << int(FakeFileManager::Answer::shows) << false;
    QTest::newRow("file manager never answers")
        << true << int(FakeFileManager::Answer::never) << false;
  }

  void revealSelectsOrOpensTheFolder() {
    QFETCH(bool, registered);
    QFETCH(int, answer);
    QFETCH(bool, selected);
    QDBusConnection fm(QStringLiteral("file-manager"));
    if (registered) {
      QVERIFY(fm.registerService(kService));
    } else {
      fm.unregisterService(kService);
    }
    QTRY_COMPARE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(),
                 registered);
    manager_.answer = FakeFileManager::Answer(answer);

    const QString file = QStringLiteral("/home/ana/Pictures/log folder/sorvane log.txt");
    QElapsedTimer clock;
    clock.start();
    QtPlatformServices().revealFile(file);
    // The file manager runs on this thread: a call that waited for it would take its timeout.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

    if (selected) {
      QTRY_COMPARE(manager_.shown, QStringList{QUrl::fromLocalFile(file).toString()});
      // Give a wrong fallback time to show itself.
      QTest::qWait(200);
      QCOMPARE(opener_.opened, QList<QUrl>{});
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(
          opener_.opened, QList<QUrl>{QUrl::fromLocalFile("/home/ana/Pictures/log folder")}, 6000);
      QCOMPARE(manager_.shown, QStringList{});
    }
  }
};

QTEST_MAIN(RevealTest)
#include "core_reveal_test.moc"
