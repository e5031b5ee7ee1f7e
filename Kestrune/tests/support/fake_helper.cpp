/*
 * Swaps the real helper for a script and talks to it through files in a temporary folder. Two
 * environment variables lead the started runs there; tests write answers before a run and parse
 * the script's log after it, and the other log readers build on calls(). The variables belong to
 * the whole process, so objects whose lives overlap must end in reverse order.
 */
#include "support/fake_helper.hpp"

#include <QFile>
#include <QTest>

#include "core/app_model.hpp"

// The old values are saved before the body overwrites them. The flags are needed because qgetenv
// returns an empty array both for an unset variable and for an empty one.
FakeHelper::FakeHelper()
    : oldCli_(qgetenv("VEK_CLI_PATH")),
      oldDir_(qgetenv("FAKE_DIR")),
      hadCli_(qEnvironmentVariableIsSet("VEK_CLI_PATH")),
      hadDir_(qEnvironmentVariableIsSet("FAKE_DIR")) {
  qputenv("VEK_CLI_PATH", script().toUtf8());
  qputenv("FAKE_DIR", dir_.path().toUtf8());
}

FakeHelper::~FakeHelper() {
  if (hadCli_) {
    qputenv("VEK_CLI_PATH", oldCli_);
  } else {
    qunsetenv("VEK_CLI_PATH");
  }
  if (hadDir_) {
    qputenv("FAKE_DIR", oldDir_);
  } else {
    qunsetenv("FAKE_DIR");
  }
}

QString FakeHelper::script() { return QStringLiteral(KESTRUNE_FAKE_SORVANE); }

void FakeHelper::setFile(const QString& name, const QByteArray& content) {
  QFile file(dir_.filePath(name));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
    qFatal("can't write fixture %s", qPrintable(file.fileName()));
  }
}

void FakeHelper::answer(const QString& key, const QByteArray& json, int code) {
  setFile(key + QStringLiteral(".json"), json);
  // A code file from an earlier answer stays when `code` is 0.
  if (code != 0) setFile(key + QStringLiteral(".code"), QByteArray::number(code));
}

QList<QStringList> FakeHelper::calls() const {
  QList<QStringList> calls;
  QFile file(dir_.filePath(QStringLiteral("calls.log")));
  if (!file.open(QIODevice::ReadOnly)) return calls;
  QStringList current;
  const QList<QByteArray> lines = file.readAll().split('\n');
  // Each argument is a line and "----" ends a call: "status", "--json", "----" gives one call of
  // two arguments. Only the empty piece after the final newline is dropped; other empty lines are
  // empty arguments.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i == lines.size() - 1 && lines[i].isEmpty()) break;
    if (lines[i] == "----") {
      calls.append(current);
      current.clear();
    } else {
      current.append(QString::fromUtf8(lines[i]));
    }
  }
  return calls;
}

QString FakeHelper::commandWords() const {
  QStringList words;
  for (const QStringList& call : calls()) words.append(call.value(0));
  return words.join(QLatin1Char(' '));
}

// Drops the two leading words and the last argument: of 5 arguments, mid(2, 2) keeps the two
// files.
QList<QStringList> FakeHelper::filePlans() const {
  QList<QStringList> plans;
  for (const QStringList& call : calls())
    if (call.value(0) == QLatin1String("send-files") && call.value(1) == QLatin1String("--dry-run"))
      plans.append(call.mid(2, call.size() - 3));
  return plans;
}

void FakeHelper::clearCalls() { QFile::remove(dir_.filePath(QStringLiteral("calls.log"))); }

bool runAndWait(const std::function<void(std::function<void()>)>& action, int timeoutMs) {
  // Shared with the completion, which may still be called after a timeout has ended this function.
  auto called = std::make_shared<bool>(false);
  action([called] { *called = true; });
  return QTest::qWaitFor([called] { return *called; }, timeoutMs);
}

void resetModel(AppModel& model) {
  model.setPage(Page::dashboard);
  model.setStatus(JSON());
  model.setSettings(JSON());
  model.setCatalogs(JSON());
  model.setLog({});
  model.setBusy(false);
  model.setProgress(std::nullopt);
  model.setProblem(std::nullopt);
  model.setPhotoPlan(JSON());
  model.setPhotoResult(JSON());
  model.setCardPlan(JSON());
  model.setCardResult(JSON());
  model.setFilePlan(JSON());
  model.setFileResult(JSON());
  model.setPendingFiles({});
  model.setInsertedCard(std::nullopt);
  model.setCheckup(JSON());
  model.setCheckupRunning(false);
  model.setCheckupMessage(std::nullopt);
  model.setSwitchMessage(std::nullopt);
}
