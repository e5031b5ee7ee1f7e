#include "core/cli.hpp"

#include <QCoreApplication>
#include <QProcess>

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
  if (qEnvironmentVariableIsSet("VEK_CLI_PATH")) return qEnvironmentVariable("VEK_CLI_PATH");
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
                   [r, p](int exitCode, QProcess::ExitStatus) {
                     if (r->ended) return;
                     // Whatever is still buffered belongs to the run: read both pipes to the
                     // end before the error text is built.
                     r->out += p->readAllStandardOutput();
                     takeStderr(r, p->readAllStandardError());
                     CLIResult result;
                     // A helper ended by a signal reports the signal's number.
                     result.code = exitCode;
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
