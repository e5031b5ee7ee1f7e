/*
 * Prints a summary of the model's state once a delayed refresh calls back, then lets the caller
 * end the app through the function it passed in.
 */
#include "core/smoke.hpp"

#include <QTimer>

#include <cstdio>

#include "core/app_model.hpp"

namespace Smoke {

bool requested() { return qEnvironmentVariable("VEK_SMOKE_TEST") == QLatin1String("1"); }

// An app or version that isn't a string prints as nil, so the line keeps all its fields even when
// no status has arrived.
QString line(const AppModel& model) {
  const JSON& status = model.status();
  const auto keys = model.settings().get(QStringLiteral("keys"));
  const auto issues = status.get(QStringLiteral("issues"));
  return QStringLiteral("SMOKE app=") +
         status.get(QStringLiteral("app")).string().value_or(QStringLiteral("nil")) +
         QStringLiteral(" version=") +
         status.get(QStringLiteral("version")).string().value_or(QStringLiteral("nil")) +
         QStringLiteral(" ready=") +
         (status.get(QStringLiteral("ready")).flag() ? QStringLiteral("true")
                                                      : QStringLiteral("false")) +
         QStringLiteral(" issues=") + QString::number(issues.array().size()) +
         QStringLiteral(" settingsKeys=") + QString::number(keys.array().size());
}

void start(AppModel& model, std::function<void()> quit) {
  AppModel* m = &model;
  // The model is the timer's context object, so destroying it within the 3 seconds cancels the
  // call.
  QTimer::singleShot(3000, m, [m, quit = std::move(quit)] {
    m->refreshAll([m, quit] {
      const QByteArray text = line(*m).toUtf8() + '\n';
      std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
      // Flushed before quit, because output to a pipe is buffered and an abrupt exit would lose
      // it.
      std::fflush(stdout);
      if (quit) quit();
    });
  });
}

}  // namespace Smoke
