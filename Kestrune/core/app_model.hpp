#pragma once
// The app's one model: every piece of state the windows and menus show, and every action as
// one or more helper runs. Lives on the main thread; views read it, call its actions and
// redraw on changed().

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/cli.hpp"
#include "core/json.hpp"
#include "core/page.hpp"
#include "core/problem.hpp"

class MountWatcher;
class PlatformServices;

class AppModel : public QObject {
  Q_OBJECT

 public:
  // Called once an action has finished (its runs ended and what they returned is stored).
  // Not called when the model is destroyed before that.
  using Done = std::function<void()>;

  // The app's instance, created on first use (with its mount watcher) and never released.
  static AppModel& shared();

  // A model of its own, every property at its default, watching MountWatcher::defaultRoot().
  // The app uses shared(); tests and previews may build their own. Destroying a model never
  // stops a helper that is still running: the run finishes and its result is dropped.
  explicit AppModel(QObject* parent = nullptr);
  ~AppModel() override;

  // ---- State (every setter stores and emits changed(), even for an equal value) ----
  Page page() const { return page_; }
  const JSON& status() const { return status_; }
  const JSON& settings() const { return settings_; }
  const JSON& catalogs() const { return catalogs_; }
  const std::vector<JSON>& log() const { return log_; }  // newest first
  // A run through the model's busy path is in flight (derived from a count of such runs).
  bool busy() const { return busy_; }
  const std::optional<ProgressEvent>& progress() const { return progress_; }
  const std::optional<Problem>& problem() const { return problem_; }
  const JSON& photoPlan() const { return photoPlan_; }
  const JSON& photoResult() const { return photoResult_; }
  const JSON& cardPlan() const { return cardPlan_; }
  const JSON& cardResult() const { return cardResult_; }
  const JSON& filePlan() const { return filePlan_; }
  const JSON& fileResult() const { return fileResult_; }
  const QList<QUrl>& pendingFiles() const { return pendingFiles_; }
  const std::optional<QString>& insertedCard() const { return insertedCard_; }
  // The card the Import Card page chooses when it next shows or syncs: the one the card
  // alert asked about, once the user chose to import it.
  const std::optional<QString>& cardToChoose() const { return cardToChoose_; }
  const JSON& checkup() const { return checkup_; }
  bool checkupRunning() const { return checkupRunning_; }
  const std::optional<QString>& checkupMessage() const { return checkupMessage_; }
  MountWatcher* mountWatcher() const { return mountWatcher_.get(); }
  const std::optional<QString>& switchMessage() const { return switchMessage_; }

  void setPage(Page page);
  void setStatus(const JSON& value);
  void setSettings(const JSON& value);
  void setCatalogs(const JSON& value);
  void setLog(const std::vector<JSON>& entries);
  void setBusy(bool value);  // for tests and previews; the next run start or end recomputes it
  void setProgress(const std::optional<ProgressEvent>& value);
  void setProblem(const std::optional<Problem>& value);
  void setPhotoPlan(const JSON& value);
  void setPhotoResult(const JSON& value);
  void setCardPlan(const JSON& value);
  void setCardResult(const JSON& value);
  void setFilePlan(const JSON& value);
  void setFileResult(const JSON& value);
  void setPendingFiles(const QList<QUrl>& urls);
  void setInsertedCard(const std::optional<QString>& path);
  void setCardToChoose(const std::optional<QString>& path);
  // The card to choose, now cleared (without a change signal: nothing shows it).
  std::optional<QString> takeCardToChoose();
  void setCheckup(const JSON& value);
  void setCheckupRunning(bool value);
  void setCheckupMessage(const std::optional<QString>& value);
  // Replaces the mount watcher (tests point one at a folder of their own); null removes it.
  void setMountWatcher(std::unique_ptr<MountWatcher> watcher);
  void setSwitchMessage(const std::optional<QString>& value);

  // Number of runs through the busy path now in flight.
  int busyRuns() const { return busyRuns_; }

  // "Going into the Lightroom catalog: <name>" from the status document, else
  // "Lightroom hasn't recorded a catalog yet.".
  QString catalogNote() const;

  // ---- Refresh actions (direct runs: no busy flag, no progress, no problem) ----
  // status, then settings get, then catalogs, one after another, each stored as it ends.
  void refreshAll(Done done = {});
  // doctor; stored on status 0, a problem on an error. Does nothing (and calls done at once)
  // while a checkup is running.
  void runCheckup(Done done = {});
  // log --lines 500, newest first.
  void refreshLog(Done done = {});
  // settings set <key> <value>; on success reads settings and then status back.
  void set(const QString& key, const QString& value, Done done = {});
  // The same, telling `done` whether the helper stored the value (false after a refusal,
  // whose problem is raised as by set()).
  void trySet(const QString& key, const QString& value, std::function<void(bool saved)> done);

  // ---- Send, import and catalog actions (busy path: an error becomes `problem`) ----
  // Makes `urls` the pending files and plans sending them (send-files --dry-run <paths>).
  // The plan is stored only while the pending files are still these.
  void receive(const QList<QUrl>& urls, Done done = {});
  // send-files <pending paths> with progress; then the pending files are emptied and
  // everything is refreshed.
  void sendPending(Done done = {});
  // send-photos --originals|--edited --pair <pair> [--no-metadata] [--resend] --plan
  void planPhotos(bool originals, const QString& pair, bool metadata, bool skipSent,
                  Done done = {});
  // The same without --plan, with progress; then refreshAll().
  void sendPhotos(bool originals, const QString& pair, bool metadata, bool skipSent,
                  Done done = {});
  // `args` (import-card ...) plus --dry-run.
  void planCard(const QStringList& args, Done done = {});
  // `args` as they are, with progress; then refreshAll().
  void importCard(const QStringList& args, Done done = {});
  // eject <path>; the result is {"message": ..., "ejected": true}; then refreshAll().
  void eject(const QString& path, Done done = {});
  // switch-catalog <path> --yes; then refreshAll().
  void switchCatalog(const QString& path, Done done = {});
  // doctor --fix <id> [--yes]; then runCheckup().
  void checkupFix(const QString& id, bool confirmed, Done done = {});

  // ---- Services ----
  // Opens the link; when there is none or it can't be opened, puts `fallback` on the clipboard
  // and raises a problem saying so (at once for a missing or malformed link, else when the
  // desktop has answered).
  void open(const std::optional<QString>& link, const QString& fallback);
  // The chosen folder's path, or nothing when cancelled.
  std::optional<QString> chooseFolder(const QString& prompt);
  // Whether the app opens at login, read from the system on every call.
  bool launchAtLogin() const;
  // Changes it; a refusal raises "Couldn't change Open at Login: <reason>". Emits changed()
  // after every write, successful or not.
  void setLaunchAtLogin(bool enabled);
  // A volume appeared (called by the mount watcher): when its root holds an entry named DCIM
  // in any case, refreshes and then, when the settings' "card_prompt" is true, sets
  // insertedCard and brings the app to the front. `done` is called when that is over, or at
  // once when nothing is to be done.
  void offerCardImport(const std::optional<QString>& path, Done done = {});
  // A volume went away (called by the mount watcher): the question about it, asked or still
  // being prepared, is dropped.
  void volumeUnmounted(const QString& path);

  // Installs the desktop services (the default is a FakePlatformServices).
  void setServices(std::shared_ptr<PlatformServices> services);
  PlatformServices& services() const { return *services_; }

 signals:
  void changed();

 private:
  using CallDone = std::function<void(const std::optional<CLIResult>&)>;
  // Runs through the busy path: counts the run, resets progress, raises a problem on an error
  // (and then passes nothing on), else passes the result on.
  void runBusy(const QStringList& args, bool withProgress, CallDone done);
  void runQuiet(const QStringList& args, std::function<void(const CLIResult&)> done);
  void raise(const CLIResult& result, const QString& message);
  void runEnded(quint64 runId);

  Page page_;
  JSON status_;
  JSON settings_;
  JSON catalogs_;
  std::vector<JSON> log_;
  bool busy_ = false;
  std::optional<ProgressEvent> progress_;
  std::optional<Problem> problem_;
  JSON photoPlan_;
  JSON photoResult_;
  JSON cardPlan_;
  JSON cardResult_;
  JSON filePlan_;
  JSON fileResult_;
  QList<QUrl> pendingFiles_;
  std::optional<QString> insertedCard_;
  std::optional<QString> cardToChoose_;
  JSON checkup_;
  bool checkupRunning_ = false;
  std::optional<QString> checkupMessage_;
  std::unique_ptr<MountWatcher> mountWatcher_;
  std::optional<QString> switchMessage_;

  int busyRuns_ = 0;
  quint64 nextRunId_ = 1;
  quint64 progressRun_ = 0;  // the run whose event `progress` holds
  std::shared_ptr<PlatformServices> services_;
};
