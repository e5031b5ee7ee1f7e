/*
 * Greets each caller on connecting and answers whatever bytes arrive with an acceptance, without
 * parsing them; this happens only while the test's event loop runs.
 */
#include "support/planted_server.hpp"

#include <QLocalSocket>

#include "core/single_instance.hpp"

PlantedServer::PlantedServer(const QString& path) {
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
    while (QLocalSocket* caller = server_.nextPendingConnection()) {
      ++callers_;
      QObject::connect(caller, &QLocalSocket::readyRead, caller, [this, caller] {
        received_ += caller->readAll();
        caller->write(SingleInstance::kAccepted);
      });
      caller->write(SingleInstance::kGreeting);
    }
  });
  server_.listen(path);
}
