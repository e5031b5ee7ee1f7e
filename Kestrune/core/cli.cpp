#include "core/cli.hpp"

#include <QTimer>

#include "core/brand.hpp"

namespace CLI {

QString executable() {
  if (qEnvironmentVariableIsSet("VEK_CLI_PATH")) return qEnvironmentVariable("VEK_CLI_PATH");
  return Brand::bundlePath() + QStringLiteral("/Contents/Helpers/") + Brand::cliName();
}

void run(const QStringList& args, ProgressCallback progress, DoneCallback done) {
  (void)args;
  (void)progress;
  QTimer::singleShot(0, [done] {
    CLIResult r;
    r.code = -1;
    if (done) done(r);
  });
}

int runsInFlight() { return 0; }

QString errorText(const QByteArray& allStderr) { return QString::fromUtf8(allStderr); }

}  // namespace CLI

std::optional<QString> CLIResult::errorMessage() const { return std::nullopt; }

std::optional<ProgressEvent> ProgressEvent::fromLine(const QByteArray&) { return std::nullopt; }
