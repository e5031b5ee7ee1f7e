#include "core/cli.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <set>

#include "core/brand.hpp"

namespace {

// One helper run: its process and what it has read so far. Owned by the live-runs set below,
// not by any QObject tree, and deleted only after the process has finished.
struct Run {
  QProcess* process = nullptr;
  QString program;
  CLI::ProgressCallback progress;
  CLI::DoneCallback done;
  QByteArray out;
  QByteArray errAll;
  CLI::LineSplitter errLines;
  bool ended = false;
};

// Reachable from a global for the whole life of the process, so a run still in flight at quit
// is neither destroyed (which would kill the helper) nor reported as a leak.
std::set<Run*>& liveRuns() {
  static auto* runs = new std::set<Run*>();
  return *runs;
}

#ifdef Q_OS_UNIX
// The names of the signals a user may have heard of; the others are shown by number only.
const char* signalName(int number) {
  struct Named {
    int number;
    const char* name;
  };
  static const Named names[] = {
      {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
      {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
      {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
      {SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGXCPU, "SIGXCPU"},
      {SIGXFSZ, "SIGXFSZ"}};
  for (const Named& n : names)
    if (n.number == number) return n.name;
  return nullptr;
}
#endif

// The signal that ended a crashed child, or 0. Qt's Unix backend gives the child's wait
// status (the waitid() si_status) as the exit code of a crash, which for a child killed by a
// signal is that signal's number; elsewhere a crash's code is no signal at all.
int crashSignal(int exitCode) {
#ifdef Q_OS_UNIX
  if (exitCode > 0 && exitCode < 128) return exitCode;
#else
  Q_UNUSED(exitCode);
#endif
  return 0;
}

void takeStderr(Run* r, const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  r->errAll += bytes;
  const QList<QByteArray> lines = r->errLines.take(bytes);
  if (!r->progress) return;
  for (const QByteArray& line : lines) {
    if (std::optional<ProgressEvent> event = ProgressEvent::fromLine(line)) r->progress(*event);
  }
}

// Hands the result over on a later turn of the event loop, so a caller never sees its
// completion run inside run() itself (a start failure is reported synchronously by Qt).
void finish(Run* r, CLIResult result) {
  if (r->ended) return;
  r->ended = true;
  liveRuns().erase(r);
  // No handler may touch the run once it is gone.
  QObject::disconnect(r->process, nullptr, nullptr, nullptr);
  r->process->deleteLater();
  CLI::DoneCallback done = std::move(r->done);
  delete r;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [done = std::move(done), result = std::move(result)] {
        if (done) done(result);
      },
      Qt::QueuedConnection);
}

}  // namespace

namespace CLI {

QString executable() {
  if (qEnvironmentVariableIsSet("VEK_CLI_PATH")) {
    // A name without a folder would be looked up in PATH when started: it means the file in
    // the working folder, as any relative path does. An empty value stays empty and fails
    // to start.
    const QString path = qEnvironmentVariable("VEK_CLI_PATH");
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
  }
  return Brand::bundlePath() + QStringLiteral("/Contents/Helpers/") + Brand::cliName();
}

void run(const QStringList& args, ProgressCallback progress, DoneCallback done) {
  auto* r = new Run();
  r->program = executable();
  r->progress = std::move(progress);
  r->done = std::move(done);

  QStringList argv = args;
  argv << QStringLiteral("--json");
  if (r->progress) argv << QStringLiteral("--progress");

  // No parent: the process must not die with a window or the model.
  r->process = new QProcess();
  QProcess* p = r->process;
  p->setProgram(r->program);
  p->setArguments(argv);
  p->setProcessChannelMode(QProcess::SeparateChannels);
  p->setInputChannelMode(QProcess::ForwardedInputChannel);

  QObject::connect(p, &QProcess::readyReadStandardOutput, p,
                   [r, p] { r->out += p->readAllStandardOutput(); });
  QObject::connect(p, &QProcess::readyReadStandardError, p,
                   [r, p] { takeStderr(r, p->readAllStandardError()); });
  QObject::connect(p, &QProcess::errorOccurred, p, [r, p](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart || r->ended) return;
    CLIResult result;
    result.code = -1;
    result.stderr = QStringLiteral("Couldn't start the helper at ") + r->program +
                    QStringLiteral(": ") + p->errorString();
    finish(r, std::move(result));
  });
  QObject::connect(p, &QProcess::finished, p,
                   [r, p](int exitCode, QProcess::ExitStatus status) {
                     if (r->ended) return;
                     // Whatever is still buffered belongs to the run: read both pipes to the
                     // end before the error text is built.
                     r->out += p->readAllStandardOutput();
                     takeStderr(r, p->readAllStandardError());
                     CLIResult result;
                     // A helper ended by a signal reports the signal's number.
                     result.code = exitCode;
                     if (status == QProcess::CrashExit) {
                       result.crashed = true;
                       result.endSignal = crashSignal(exitCode);
                     }
                     result.json = JSON::decodeOrNull(r->out);
                     result.stderr = errorText(r->errAll);
                     finish(r, std::move(result));
                   });

  liveRuns().insert(r);
  p->start(QIODevice::ReadOnly);
}

QList<QByteArray> LineSplitter::take(const QByteArray& bytes) {
  pending_ += bytes;
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (;;) {
    const qsizetype nl = pending_.indexOf('\n', start);
    if (nl < 0) break;
    lines.append(pending_.mid(start, nl - start));
    start = nl + 1;
  }
  pending_.remove(0, start);
  return lines;
}

int runsInFlight() { return static_cast<int>(liveRuns().size()); }

QString errorText(const QByteArray& allStderr) {
  const QString all = QString::fromUtf8(allStderr);
  QStringList kept;
  for (const QString& line : all.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1String("{\"event\""))) continue;
    if (ProgressEvent::fromLine(line.toUtf8())) continue;
    kept.append(line);
  }
  return kept.join(QLatin1Char('\n'));
}

}  // namespace CLI

std::optional<QString> CLIResult::errorMessage() const {
  if (std::optional<QString> error = json.get(QStringLiteral("error")).string()) return error;
  // A helper stopped half-way is never a success, whatever its status reads as.
  if (crashed) {
    if (!stderr.isEmpty()) return stderr;
    if (endSignal <= 0)
      return QStringLiteral("The helper stopped before it finished; the system did not say what "
                            "ended it.");
#ifdef Q_OS_UNIX
    if (const char* name = signalName(endSignal))
      return QStringLiteral("The helper stopped before it finished: signal %1 (%2) ended it.")
          .arg(endSignal)
          .arg(QLatin1String(name));
#endif
    return QStringLiteral("The helper stopped before it finished: signal %1 ended it.")
        .arg(endSignal);
  }
  if (code == 0 || code == 2 || code == 3) return std::nullopt;
  if (!stderr.isEmpty()) return stderr;
  return QStringLiteral("The helper failed (code %1).").arg(code);
}

std::optional<ProgressEvent> ProgressEvent::fromLine(const QByteArray& line) {
  const std::optional<JSON> value = JSON::decode(line);
  if (!value || !value->isObj()) return std::nullopt;
  if (value->get(QStringLiteral("event")).string() != QStringLiteral("progress")) {
    return std::nullopt;
  }
  ProgressEvent event;
  event.phase = value->get(QStringLiteral("phase")).text();
  event.done = value->get(QStringLiteral("done")).count();
  event.total = value->get(QStringLiteral("total")).count();
  event.message = value->get(QStringLiteral("message")).text();
  return event;
}
