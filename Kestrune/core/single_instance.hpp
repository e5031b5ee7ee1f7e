#pragma once
// One app per user session. The first launch serves a local socket in the user's runtime
// folder; a later launch hands the files it was opened with to that app and ends.
//
// The conversation on the socket: the serving app greets each caller with kGreeting; the
// caller sends one message (encodeMessage); the app answers kAccepted once it has taken the
// files, and closes. The socket is made for its user only, inside a folder that is private to
// the user as well (checked, never assumed), and each side makes sure the other end runs as
// the same user before it says anything: where either can't be had, the app runs on its own.

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  static constexpr char kGreeting[] = "kestrune-instance 1\n";
  static constexpr char kAccepted[] = "ok\n";
  // The largest message an app takes; a caller that sends more is cut off.
  static constexpr qsizetype kMaxMessage = 16 * 1024 * 1024;

  enum class Launch {
    // No app serves the socket (none ever did, one ended without removing it, or what
    // listens there does not speak this protocol): this launch is the first.
    first,
    // The running app has the files; this launch should end.
    handedOver,
    // An app greeted but did not take the files in time.
    noAnswer,
    // The socket's folder is not private to this user, or what serves the socket runs as
    // another user (or the system can't tell who): nothing was sent, and this launch runs on
    // its own without serving later ones. aloneReason() says why.
    alone,
  };

  explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
  ~SingleInstance() override;

  // "kestrune-instance" in $XDG_RUNTIME_DIR when that is a folder private to the user, else
  // in "kestrune-<uid>" of the temporary folder, made for the user alone when missing.
  // handOver() checks the folder again and refuses one that isn't private.
  static QString defaultSocketPath();
  QString socketPath() const { return path_; }
  // Why the last handOver() gave `alone`, as a path and what is wrong with it.
  QString aloneReason() const { return aloneReason_; }

  // Needs no application object. Takes the launch lock, so that two launches at the same
  // moment cannot both become the first, and then offers `files` (absolute paths, possibly
  // none) to the app serving the socket, waiting up to `timeoutMs` for each of its answers.
  // The lock is kept after `first` until serve() and released otherwise.
  Launch handOver(const QStringList& files, int timeoutMs = 10000);

  // Needs the application object. Serves later launches from now on (replacing a socket that
  // nobody serves) and releases the launch lock. False when the socket can't be made or its
  // folder isn't private; the app then runs on its own. Callers running as another user are
  // cut off before the greeting.
  bool serve();

  // Bytes of one message: its length and then, for each file, its length and its UTF-8 text
  // (lengths as 32-bit big-endian numbers).
  static QByteArray encodeMessage(const QStringList& files);
  // The files of the complete message at the start of `buffer`, removed from it; nothing
  // while the message is incomplete. Sets `malformed` (and takes nothing) when the bytes
  // can't be a message: longer than kMaxMessage, or lengths that don't add up.
  static std::optional<QStringList> takeMessage(QByteArray& buffer, bool& malformed);

 signals:
  // A later launch's files: absolute paths, possibly none (then it only asks for the window).
  void opened(const QStringList& files);

 private:
  void answer(QLocalSocket* caller);

  QString path_;
  QString aloneReason_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
};
