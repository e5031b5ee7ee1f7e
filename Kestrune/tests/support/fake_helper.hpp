#pragma once
// A fixture folder for tests/fake-sorvane: points VEK_CLI_PATH and FAKE_DIR at it for the life
// of the object, writes its answer files and reads back the calls it logged.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class AppModel;

class FakeHelper {
 public:
  FakeHelper();
  ~FakeHelper();
  FakeHelper(const FakeHelper&) = delete;
  FakeHelper& operator=(const FakeHelper&) = delete;

  QString dir() const { return dir_.path(); }
  // The fake script's path.
  static QString script();

  // <key>.json (and <key>.code when not 0).
  void answer(const QString& key, const QByteArray& json, int code = 0);
  // Any fixture file, e.g. "doctor.sleep" or "send-files~b.json".
  void setFile(const QString& name, const QByteArray& content);

  // Every run so far, each its exact argument vector.
  QList<QStringList> calls() const;
  // The command words of the runs so far ("status", "settings", ...), joined by " ".
  QString commandWords() const;
  // The files of each plan of files to send (send-files --dry-run) so far.
  QList<QStringList> filePlans() const;
  void clearCalls();

 private:
  QTemporaryDir dir_;
  QByteArray oldCli_;
  QByteArray oldDir_;
  bool hadCli_;
  bool hadDir_;
};

// Runs `action` with a completion and waits (processing events) until it has been called.
// False when it was not called within `timeoutMs`.
bool runAndWait(const std::function<void(std::function<void()>)>& action, int timeoutMs = 20000);

// Puts every published property of `model` back to its default (keeps services and watcher).
void resetModel(AppModel& model);
