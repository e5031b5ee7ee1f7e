#include "core/single_instance.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>
#include <memory>

#include "core/local_user.hpp"

namespace {

constexpr qsizetype kLengthBytes = 4;
// A caller that connects and then says nothing is dropped after this long.
constexpr int kCallerTimeoutMs = 10000;
// How long a launch waits for another launch that is deciding at the same moment.
constexpr int kLockTimeoutMs = 10000;

void appendLength(QByteArray& out, qsizetype n) {
  char bytes[kLengthBytes];
  qToBigEndian(static_cast<quint32>(n), bytes);
  out.append(bytes, kLengthBytes);
}

qsizetype readLength(const char* at) { return qFromBigEndian<quint32>(at); }

// Whether `received` is `expected` or a beginning of it.
bool mayBecome(const QByteArray& received, const QByteArray& expected) {
  return expected.startsWith(received.left(expected.size()));
}

// Reads from `socket` into `received` until it holds `expected` (or bytes that can no longer
// become it), the peer closes, or the deadline passes.
void readExpected(QLocalSocket& socket, QByteArray& received, const QByteArray& expected,
                  const QDeadlineTimer& deadline) {
  for (;;) {
    received += socket.readAll();
    if (received.size() >= expected.size() || !mayBecome(received, expected)) return;
    if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired()) return;
    socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
  }
}

QString folderOf(const QString& socketPath) {
  return QFileInfo(QDir::cleanPath(socketPath)).path();
}

// Why the process at the other end of `socket` can't be trusted with anything, or nothing.
std::optional<QString> strangerProblem(const QLocalSocket& socket, const QString& path) {
  const std::optional<uid_t> peer = LocalUser::peerOf(static_cast<int>(socket.socketDescriptor()));
  if (!peer) return path + QStringLiteral(": this system can't tell which user serves it");
  if (*peer != LocalUser::id()) return path + QStringLiteral(": served by another user");
  return std::nullopt;
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)), lock_(path_ + QStringLiteral(".lock")) {}

SingleInstance::~SingleInstance() {
  // The server removes its socket when it closes; a later launch then finds no app.
  if (server_) server_->close();
}

QString SingleInstance::defaultSocketPath() {
  const QString name = QStringLiteral("/kestrune-instance");
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(runtime) && !LocalUser::privateFolderProblem(runtime))
    return QDir::cleanPath(runtime) + name;
  // Not the toolkit's own fallback: a folder anyone could have made first and we would use
  // unchecked. This one's name is known to all too, so it is made for this user alone and
  // checked; one that someone else made first is refused by handOver().
  const QString own = QDir::tempPath() + QStringLiteral("/kestrune-") +
                      QString::number(LocalUser::id());
  LocalUser::makePrivateFolder(own);
  return own + name;
}

SingleInstance::Launch SingleInstance::handOver(const QStringList& files, int timeoutMs) {
  aloneReason_.clear();
  // Checked before the lock file is made there: nothing of ours goes into such a folder.
  if (const std::optional<QString> problem = LocalUser::privateFolderProblem(folderOf(path_))) {
    aloneReason_ = *problem;
    return Launch::alone;
  }
  // Without the lock (another launch holding it for far too long, or a folder that takes no
  // files) this launch still asks; it can then race another one, but never blocks.
  lock_.tryLock(kLockTimeoutMs);
  const auto release = [this](Launch launch) {
    if (launch != Launch::first) lock_.unlock();
    return launch;
  };

  QLocalSocket socket;
  socket.connectToServer(path_);
  // A missing socket, or one whose app ended without removing it, refuses at once.
  if (!socket.waitForConnected(timeoutMs)) return release(Launch::first);
  // Before a single byte goes out: file paths are nobody else's business.
  if (const std::optional<QString> problem = strangerProblem(socket, path_)) {
    socket.abort();
    aloneReason_ = *problem;
    return release(Launch::alone);
  }

  QDeadlineTimer deadline(timeoutMs);
  const QByteArray greeting(kGreeting);
  QByteArray received;
  readExpected(socket, received, greeting, deadline);
  if (!mayBecome(received, greeting)) return release(Launch::first);  // not ours
  if (received.size() < greeting.size())
    // Silence from a socket we can reach: most likely our own app, too busy to answer.
    return release(socket.state() == QLocalSocket::ConnectedState ? Launch::noAnswer
                                                                  : Launch::first);

  socket.write(encodeMessage(files));
  deadline = QDeadlineTimer(timeoutMs);
  QByteArray reply = received.mid(greeting.size());
  const QByteArray accepted(kAccepted);
  while (socket.bytesToWrite() > 0 && !deadline.hasExpired() &&
         socket.state() == QLocalSocket::ConnectedState)
    socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
  readExpected(socket, reply, accepted, deadline);
  return release(reply.startsWith(accepted) ? Launch::handedOver : Launch::noAnswer);
}

bool SingleInstance::serve() {
  if (const std::optional<QString> problem = LocalUser::privateFolderProblem(folderOf(path_))) {
    lock_.unlock();
    qWarning("couldn't serve %s", qPrintable(*problem));
    return false;
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // handOver() found nobody answering there, so a socket at this path is left over.
  QLocalServer::removeServer(path_);
  const bool listening = server_->listen(path_);
  lock_.unlock();
  if (!listening) {
    qWarning("couldn't serve %s: %s", qPrintable(path_), qPrintable(server_->errorString()));
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* caller = server_->nextPendingConnection()) answer(caller);
  });
  return true;
}

void SingleInstance::answer(QLocalSocket* caller) {
  if (strangerProblem(*caller, path_)) {
    caller->abort();
    caller->deleteLater();
    return;
  }
  // Lives as long as the connection that reads into it.
  const auto buffer = std::make_shared<QByteArray>();
  const auto drop = [caller] { caller->abort(); };
  connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
  QTimer::singleShot(kCallerTimeoutMs, caller, drop);
  connect(caller, &QLocalSocket::readyRead, this, [this, caller, buffer, drop] {
    *buffer += caller->readAll();
    bool malformed = false;
    const std::optional<QStringList> files = takeMessage(*buffer, malformed);
    if (malformed) return drop();
    if (!files) return;
    QStringList absolute;
    for (const QString& file : *files)
      if (QDir::isAbsolutePath(file)) absolute.append(file);
    emit opened(absolute);
    caller->write(kAccepted);
    caller->disconnectFromServer();
  });
  caller->write(kGreeting);
}

QByteArray SingleInstance::encodeMessage(const QStringList& files) {
  QByteArray body;
  for (const QString& file : files) {
    const QByteArray text = file.toUtf8();
    appendLength(body, text.size());
    body += text;
  }
  QByteArray message;
  appendLength(message, body.size());
  return message + body;
}

std::optional<QStringList> SingleInstance::takeMessage(QByteArray& buffer, bool& malformed) {
  malformed = false;
  if (buffer.size() < kLengthBytes) return std::nullopt;
  const qsizetype size = readLength(buffer.constData());
  if (size > kMaxMessage) {
    malformed = true;
    return std::nullopt;
  }
  if (buffer.size() < kLengthBytes + size) return std::nullopt;

  QStringList files;
  const char* at = buffer.constData() + kLengthBytes;
  const char* const end = at + size;
  while (at < end) {
    if (end - at < kLengthBytes || readLength(at) > end - at - kLengthBytes) {
      malformed = true;
      return std::nullopt;
    }
    const qsizetype length = readLength(at);
    at += kLengthBytes;
    files.append(QString::fromUtf8(at, length));
    at += length;
  }
  buffer.remove(0, kLengthBytes + size);
  return files;
}
