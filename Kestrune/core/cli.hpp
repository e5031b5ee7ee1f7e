#pragma once
// Running the command-line helper: one child process per request, never through a shell.

// Included first so that the `stderr` member below is spelled the same in every file, on
// platforms whose C library defines stderr as a macro.
#include <cstdio>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

#include "core/json.hpp"

// One finished helper run.
struct CLIResult {
  int code = 0;     // exit status; -1 when the helper could not be started
  JSON json;        // standard output as one document; null when empty or undecodable
  QString stderr;   // the error text: standard error without progress lines and empty lines
  bool crashed = false;  // the helper did not exit on its own (a signal ended it)
  int endSignal = 0;     // the signal that ended a crashed helper; 0 when it is not known

  // The message a failed run shows, or nothing when the run is not an error: the document's
  // "error" member as text, whatever the status; else, for a crashed helper, the error text
  // or, when that is empty, a sentence that it stopped before it finished (naming the signal
  // when it is known); else nothing for 0, 2 and 3; else the error text when not empty; else
  // "The helper failed (code N).".
  std::optional<QString> errorMessage() const;
};

// One progress line of a running helper.
struct ProgressEvent {
  QString phase;
  qint64 done = 0;
  qint64 total = 0;
  QString message;

  // The event a standard-error line carries: an object whose "event" reads as "progress", in
  // any member order. Nothing for any other line.
  static std::optional<ProgressEvent> fromLine(const QByteArray& line);

  friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

namespace CLI {

using ProgressCallback = std::function<void(const ProgressEvent&)>;
using DoneCallback = std::function<void(const CLIResult&)>;

// The helper to run, computed on every call: VEK_CLI_PATH when it is set (whatever it holds;
// a relative path, even a bare name, is taken against the working folder and never looked up
// in PATH), else the bundle's "Contents/Helpers/" plus Brand's VEKCLIName (default
// "sorvane").
QString executable();

// Starts the helper with `args`, then "--json", then "--progress" when `progress` is given,
// and returns at once. The child inherits the environment, working folder and standard input.
// Progress events reach `progress` on the main thread in line order while the run goes on;
// `done` is called once, later, on the main thread, after both pipes have been read to their
// end and the process has exited. A start failure gives code -1 and the error text
// "Couldn't start the helper at <path>: <reason>". A helper that does not exit on its own is
// `crashed`, with the signal that ended it where the platform tells it. The run owns its process and lives
// outside any object tree: nothing the caller destroys (a page, the model, the application
// at quit) kills a running helper.
void run(const QStringList& args, ProgressCallback progress, DoneCallback done);

// Number of runs whose process has not finished yet.
int runsInFlight();

// Cuts a byte stream into lines as it arrives, however the bytes are split between reads.
class LineSplitter {
 public:
  // Appends `bytes` and returns the lines they complete, in order, each without its "\n".
  // What follows the last "\n" waits for the next call.
  QList<QByteArray> take(const QByteArray& bytes);
  // The bytes of the unterminated line so far.
  const QByteArray& pending() const { return pending_; }

 private:
  QByteArray pending_;
};

// The error text of a run from all of its standard-error bytes: decoded as UTF-8 (invalid
// sequences become U+FFFD), split at "\n", with empty lines, lines beginning {"event" and
// progress events left out, joined with "\n". An unterminated last line is kept.
QString errorText(const QByteArray& allStderr);

}  // namespace CLI
