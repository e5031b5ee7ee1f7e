// One app per session: the message on the socket, and what the first app and a later launch
// do with the socket they find (ours, left over, someone else's, silent).
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QDir>
#include <QTest>
#include <QtEndian>
#include <cstring>
#include <future>

#include "core/local_user.hpp"
#include "core/single_instance.hpp"
#include "support/planted_server.hpp"

namespace {

// The four-byte, big-endian length that precedes a message and each name in it: 5 becomes 00 00 00
// 05. The size is passed explicitly because the bytes may be zero, which would otherwise end the
// array early.
QByteArray length(quint32 n) {
  char bytes[4];
  qToBigEndian(n, bytes);
  return QByteArray(bytes, 4);
}

// A later launch's hand-over, run on a thread of its own: it blocks while the app under test
// answers from this thread's event loop.
SingleInstance::Launch handOverFromAnotherLaunch(const QString& path, const QStringList& files,
                                                 int timeoutMs = 10000) {
  // The instance is created inside the thread that uses it. Capturing by reference is fine here,
  // as the function does not return before the thread has finished.
  auto launch = std::async(std::launch::async,
                           [&] { return SingleInstance(path).handOver(files, timeoutMs); });
  // Polls instead of blocking in get(): qWait() keeps this thread's event loop turning, and
  // without it the app under test could not answer before the caller's timeout.
  while (launch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QTest::qWait(10);
  return launch.get();
}

// Whether `first` serves its socket now: a later launch's file reaches it.
bool servesLaterLaunches(SingleInstance& first) {
  // The spy must exist before the hand-over, or the signal would be missed.
  QSignalSpy opened(&first, &SingleInstance::opened);
  const QStringList files{"/p/later.jpg"};
  // Evaluated left to right, so at(0) is reached only when exactly one signal was recorded.
  return handOverFromAnotherLaunch(first.socketPath(), files) ==
             SingleInstance::Launch::handedOver &&
         opened.size() == 1 && opened.at(0).at(0).toStringList() == files;
}

// A socket file that nobody serves, as a crashed app leaves it.
bool leaveStaleSocket(const QString& path) {
  // Uses plain system calls because QLocalServer removes its socket file when it closes, and here
  // the file has to stay.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  // The address was zeroed above, so the copied name ends with a null byte.
  std::memcpy(address.sun_path, name.constData(), name.size());
  // bind() creates the file. With no listen() and the descriptor closed, a later connection to it
  // is refused.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound && QFileInfo::exists(path);
}

// A user the tests run beside; nobody on the machine needs to have it.
constexpr uid_t kOtherUser = 4242;

bool setMode(const QString& path, mode_t mode) {
  return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
bool giveTo(const QString& path, uid_t user) {
  return ::chown(QFile::encodeName(path).constData(), user, user) == 0;
}

// A server at `path` (its folder private to this user) run by a child process that becomes
// another user before it listens, so that is whom the socket's peer credentials name. It
// writes one byte to `report` once it listens, greets its one caller, and then writes to
// `report` how many bytes the caller sent before a second of silence. The child's id.
pid_t serveAsAnotherUser(const QString& path, int report) {
  const QByteArray name = QFile::encodeName(path);
  const pid_t child = ::fork();
  if (child != 0) return child;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.constData(), name.size());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::setgid(kOtherUser) != 0 ||
      ::setuid(kOtherUser) != 0 || ::listen(fd, 4) != 0 ||
      ::write(report, "r", 1) != 1)
    ::_exit(2);
  ::ssize_t got = 0;
  pollfd waiting{fd, POLLIN, 0};
  if (::poll(&waiting, 1, 10000) == 1) {
    const int caller = ::accept(fd, nullptr, nullptr);
    const ::ssize_t greeted =
        ::write(caller, SingleInstance::kGreeting, std::strlen(SingleInstance::kGreeting));
    (void)greeted;
    char buffer[4096];
    pollfd reading{caller, POLLIN, 0};
    while (::poll(&reading, 1, 1000) == 1) {
      const ::ssize_t n = ::read(caller, buffer, sizeof buffer);
      if (n <= 0) break;
      got += n;
    }
  }
  const ::ssize_t reported = ::write(report, &got, sizeof got);
  ::_exit(reported == sizeof got ? 0 : 3);
}

}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT

  QTemporaryDir runtime_;
  QString path_;

 private slots:
  void init() { path_ = runtime_.filePath(QStringLiteral("kestrune-instance")); }
  // A file from leaveStaleSocket() remains if its test stops early, and the next test would find
  // it at the same path.
  void cleanup() { QFile::remove(path_); }

  void messagesCarryAnyPath_data() {
    QTest::addColumn<QStringList>("files");
    QTest::newRow("none") << QStringList();
    QTest::newRow("one") << QStringList{"/p/IMG_1.CR3"};
    QTest::newRow("spaces, line breaks, accents")
        << QStringList{"/p/shoot day/a\nb.jpg", "/Zo\u00eb/\u65e5\u672c.HEIC", "/p/-reverse"};
    QTest::newRow("an empty name") << QStringList{QString(), "/x"};
    // Longer than a 16-bit length could count, which ends at 65535.
    QTest::newRow("a long path") << QStringList{QLatin1Char('/') +
                                                QString(70000, QLatin1Char('a'))};
  }
  void messagesCarryAnyPath() {
    QFETCH(QStringList, files);
    // The extra bytes stand for the start of a following message.
    QByteArray buffer = SingleInstance::encodeMessage(files) + "next";
    // Starts with the wrong value, so the check below passes only if takeMessage() sets it.
    bool malformed = true;
    QCOMPARE(SingleInstance::takeMessage(buffer, malformed), std::optional<QStringList>(files));
    QVERIFY(!malformed);
    QCOMPARE(buffer, QByteArray("next"));  // only the first message is taken
  }

  // Rows marked false are only incomplete: more bytes may still arrive. Rows marked true can't
  // become valid whatever follows.
  void incompleteAndMalformedMessages_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("malformed");
    const QByteArray one = SingleInstance::encodeMessage({"/p/1.jpg"});
    QTest::newRow("nothing yet") << QByteArray() << false;
    QTest::newRow("half a length") << one.left(2) << false;
    QTest::newRow("half a message") << one.left(one.size() - 1) << false;
    // The length alone is enough to refuse the message, before any of its content arrives.
    QTest::newRow("too long") << length(SingleInstance::kMaxMessage + 1) << true;
    // The message holds 8 bytes: 4 for the name's length and 4 of the name, which claims to have
    // 5.
    QTest::newRow("a name longer than its message")
        << length(8) + length(5) + QByteArray("/abc") << true;
    // The message is complete with its 2 bytes, but a name's length needs 4.
    QTest::newRow("a name's length cut short") << length(2) + QByteArray("\0\0", 2) << true;
  }
  void incompleteAndMalformedMessages() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, malformed);
    QByteArray buffer = bytes;
    bool isMalformed = !malformed;
    QCOMPARE(SingleInstance::takeMessage(buffer, isMalformed), std::nullopt);
    QCOMPARE(isMalformed, malformed);
    // The buffer stays as it was in both cases, so an incomplete message can be continued by
    // appending to it.
    QCOMPARE(buffer, bytes);
  }

  void aLaterLaunchHandsItsFilesToTheFirst() {
    SingleInstance first(path_);
    // Nobody listens on the path yet, so the answer comes without an event loop and this thread
    // may call it directly.
    QCOMPARE(first.handOver({}), SingleInstance::Launch::first);
    QVERIFY(first.serve());
    QSignalSpy opened(&first, &SingleInstance::opened);
    // Only its user may reach the socket.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(path_).permissions() & others, QFile::Permissions());

    const QStringList files{"/p/shoot day.jpg", "/Zo\u00eb/IMG_2.CR3"};
    QCOMPARE(handOverFromAnotherLaunch(path_, files), SingleInstance::Launch::handedOver);
    // Checked without waiting: the files must have been announced by the time the later launch
    // reports success.
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).at(0).toStringList(), files);
    // A launch without files is announced too, with an empty list.
    QCOMPARE(handOverFromAnotherLaunch(path_, {}), SingleInstance::Launch::handedOver);
    QCOMPARE(opened.at(1).at(0).toStringList(), QStringList());
  }

  void relativeNamesFromACallerAreLeftOut() {
    SingleInstance first(path_);
    QCOMPARE(first.handOver({}), SingleInstance::Launch::first);
    QVERIFY(first.serve());
    QSignalSpy opened(&first, &SingleInstance::opened);
    // Names that are not absolute are dropped one by one; the rest of the message still counts and
    // the caller is told it succeeded.
    QCOMPARE(handOverFromAnotherLaunch(path_, {"--dry-run", "/p/1.jpg", "2.jpg"}),
             SingleInstance::Launch::handedOver);
    QCOMPARE(opened.at(0).at(0).toStringList(), QStringList{"/p/1.jpg"});
  }

  void aMalformedCallerIsCutOffAndTheAppServesOn() {
    SingleInstance first(path_);
    QCOMPARE(first.handOver({}), SingleInstance::Launch::first);
    QVERIFY(first.serve());
    QSignalSpy opened(&first, &SingleInstance::opened);
    QLocalSocket caller;
    caller.connectToServer(path_);
    // Both ends live on this thread, so the waiting checks also run the server's side.
    QTRY_COMPARE(caller.state(), QLocalSocket::ConnectedState);
    // Only a length is sent. The app has to hang up on that alone, without waiting for content.
    caller.write(length(SingleInstance::kMaxMessage + 1));
    QTRY_COMPARE(caller.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(opened.size(), 0);
    QVERIFY(servesLaterLaunches(first));
  }

  void aSocketLeftByACrashedAppIsReplaced() {
    QVERIFY(leaveStaleSocket(path_));
    SingleInstance first(path_);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(first.handOver({"/p/1.jpg"}), SingleInstance::Launch::first);
    QVERIFY(clock.elapsed() < 2000);  // refused at once, no waiting
    // A socket can't be bound to a path that exists, so serve() must clear the old file away.
    QVERIFY(first.serve());
    QVERIFY(servesLaterLaunches(first));
  }

  void aServerThatIsNotOursIsReplaced() {
    QLocalServer stranger;
    QVERIFY(stranger.listen(path_));
    connect(&stranger, &QLocalServer::newConnection, &stranger, [&stranger] {
      while (QLocalSocket* s = stranger.nextPendingConnection()) s->write("220 ready\r\n");
    });
    // The stranger replies from this thread's event loop, hence the separate thread. Its greeting
    // is not the app's answer, so the launch counts itself as the first.
    QCOMPARE(handOverFromAnotherLaunch(path_, {"/p/1.jpg"}), SingleInstance::Launch::first);

    SingleInstance first(path_);
    // The stranger is still listening at this point, so serve() has to take over a path in use;
    // the next check shows that callers now reach the app.
    QVERIFY(first.serve());
    QVERIFY(servesLaterLaunches(first));
  }

  void aSilentServerIsNoAnswer() {
    QLocalServer silent;
    QVERIFY(silent.listen(path_));
    // The connection succeeds but no reply comes. The short limit of 300 ms replaces the usual 10
    // seconds to keep the test quick.
    QCOMPARE(handOverFromAnotherLaunch(path_, {"/p/1.jpg"}, 300), SingleInstance::Launch::noAnswer);
    QVERIFY(QFileInfo::exists(path_));  // left alone: it may be our own app, busy
  }

  // A folder someone else can reach is no place for the socket: a server planted there hears
  // nothing from a launch, and the launch neither joins nor serves.
  void aFolderOthersReachIsNeverUsed_data() {
    QTest::addColumn<QString>("shape");
    QTest::newRow("owned by another user") << "other owner";
    QTest::newRow("open to everyone") << "mode 0777";
    QTest::newRow("open to its group") << "mode 0770";
    QTest::newRow("in a parent anyone may write to") << "open parent";
    QTest::newRow("a link to a private folder") << "link";
  }
  void aFolderOthersReachIsNeverUsed() {
    if (LocalUser::id() != 0) QSKIP("needs root to make another user's folder");
    QFETCH(QString, shape);
    QTemporaryDir base;
    QString folder = base.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(setMode(folder, 0700));
    if (shape == QLatin1String("other owner")) QVERIFY(giveTo(folder, kOtherUser));
    if (shape == QLatin1String("mode 0777")) QVERIFY(setMode(folder, 0777));
    if (shape == QLatin1String("mode 0770")) QVERIFY(setMode(folder, 0770));
    if (shape == QLatin1String("open parent")) QVERIFY(setMode(base.path(), 0777));
    if (shape == QLatin1String("link")) {
      const QString link = base.filePath(QStringLiteral("link"));
      QVERIFY(QFile::link(folder, link));
      folder = link;
    }
    const QString path = folder + QStringLiteral("/kestrune-instance");
    PlantedServer planted(path);
    QVERIFY(planted.listening());

    SingleInstance launch(path);
    QCOMPARE(handOverFromAnotherLaunch(path, {"/p/private.jpg"}), SingleInstance::Launch::alone);
    QCOMPARE(launch.handOver({"/p/private.jpg"}), SingleInstance::Launch::alone);
    QVERIFY(!launch.aloneReason().isEmpty());
    QVERIFY(!launch.serve());
    QTest::qWait(100);
    QCOMPARE(planted.callers(), 0);
    QCOMPARE(planted.received(), QByteArray());
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock")));
  }

  // Even in a private folder, a server that runs as another user (one who could get there, or
  // one the system put there) is told nothing.
  void aServerOfAnotherUserHearsNothing() {
    if (LocalUser::id() != 0) QSKIP("needs root to serve as another user");
    int report[2];
    QVERIFY(::pipe(report) == 0);
    const pid_t child = serveAsAnotherUser(path_, report[1]);
    ::close(report[1]);
    QVERIFY(child > 0);
    char listening = 0;
    QCOMPARE(::read(report[0], &listening, 1), static_cast<::ssize_t>(1));

    SingleInstance launch(path_);
    QCOMPARE(launch.handOver({"/p/private.jpg"}), SingleInstance::Launch::alone);
    QVERIFY2(launch.aloneReason().contains(QStringLiteral("another user")),
             qPrintable(launch.aloneReason()));
    ::ssize_t got = -1;
    QCOMPARE(::read(report[0], &got, sizeof got), static_cast<::ssize_t>(sizeof got));
    ::close(report[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(got, static_cast<::ssize_t>(0));
  }

  void peersAreTold() {
    int pair[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
    QCOMPARE(LocalUser::peerOf(pair[0]), std::optional<uid_t>(LocalUser::id()));
    ::close(pair[0]);
    ::close(pair[1]);
    QCOMPARE(LocalUser::peerOf(-1), std::nullopt);
  }

  // Without a runtime folder of its own the app takes a folder it makes for itself, and one
  // that someone else made first under that name is refused, never used.
  void theDefaultFolder_data() {
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("taken");
    QTest::newRow("no runtime folder") << "unset" << false;
    QTest::newRow("a runtime folder open to all") << "mode 0777" << false;
    QTest::newRow("another user took the name first") << "unset" << true;
  }
  void theDefaultFolder() {
    if (LocalUser::id() != 0) QSKIP("needs root to make another user's folder");
    QFETCH(QString, runtime);
    QFETCH(bool, taken);
    QTemporaryDir temp;
    QTemporaryDir open;
    QVERIFY(setMode(open.path(), 0777));
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
      qputenv("XDG_RUNTIME_DIR", oldRuntime);
      qputenv("TMPDIR", oldTemp);
    });
    if (runtime == QLatin1String("unset"))
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString own =
        temp.filePath(QStringLiteral("kestrune-") + QString::number(LocalUser::id()));
    if (taken) {
      QVERIFY(QDir().mkdir(own));
      QVERIFY(giveTo(own, kOtherUser));
    }

    const QString path = SingleInstance::defaultSocketPath();
    QCOMPARE(path, own + QStringLiteral("/kestrune-instance"));
    SingleInstance launch(path);
    if (taken) {
      QCOMPARE(launch.handOver({}), SingleInstance::Launch::alone);
      QCOMPARE(QFileInfo(own).ownerId(), kOtherUser);  // left as it was
      return;
    }
    QCOMPARE(QFileInfo(own).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ExeOwner | QFile::ReadUser |
                                              QFile::WriteUser | QFile::ExeUser),
             QFile::Permissions());
    QCOMPARE(launch.handOver({}), SingleInstance::Launch::first);
    QVERIFY(launch.serve());
    QVERIFY(servesLaterLaunches(launch));
  }

  void theSocketGoesWithTheApp() {
    {
      // The inner block ends the app's life, and the socket file must vanish with it. A launch
      // after that finds nothing and becomes the first.
      SingleInstance first(path_);
      QCOMPARE(first.handOver({}), SingleInstance::Launch::first);
      QVERIFY(first.serve());
      QVERIFY(QFileInfo::exists(path_));
    }
    QVERIFY(!QFileInfo::exists(path_));
    QCOMPARE(SingleInstance(path_).handOver({}), SingleInstance::Launch::first);
  }
};

// No window is needed, only the event loop in which the sockets are served.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "core_single_instance_test.moc"
