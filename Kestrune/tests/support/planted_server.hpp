#pragma once
// A server planted where the app looks for its one-app socket, as another user would plant
// one: it speaks the protocol (greets, accepts whatever comes) and keeps what callers send.

#include <QByteArray>
#include <QLocalServer>
#include <QString>

class PlantedServer {
 public:
  // Listens at `path` from now on; listening() says whether it could.
  explicit PlantedServer(const QString& path);
  bool listening() const { return server_.isListening(); }

  int callers() const { return callers_; }
  const QByteArray& received() const { return received_; }

 private:
  QLocalServer server_;
  int callers_ = 0;
  QByteArray received_;
};
