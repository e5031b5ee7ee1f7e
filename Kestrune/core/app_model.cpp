/*
 * Holds the state the interface shows and turns actions into helper runs through CLI::run, storing
 * the JSON that comes back and announcing it with changed(). runQuiet() passes a result on as it
 * is, while runBusy() counts the run, can follow its progress and turns an error into a problem
 * before calling the completion. Actions that alter something read the helper's documents back
 * afterwards instead of guessing the new state. Completions capture a bare `this`, which holds
 * because both paths drop the result once the model is gone. Mount events come in through the
 * watcher, and desktop requests go out through services_.
 */
#include "core/app_model.hpp"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "core/autostart.hpp"
#include "core/fake_platform_services.hpp"
#include "core/mount_watcher.hpp"
#include "core/platform_services.hpp"

AppModel& AppModel::shared() {
  // Never released: helper runs that outlive the window still find their model.
  static AppModel* model = new AppModel();
  return *model;
}

// The fake services stand in from the start so that services_ can be dereferenced before main()
// installs the real ones.
AppModel::AppModel(QObject* parent)
    : QObject(parent), services_(std::make_shared<FakePlatformServices>()) {
  setMountWatcher(std::make_unique<MountWatcher>(MountWatcher::defaultRoot()));
}

// Defined here because the header only forward-declares MountWatcher, and the unique_ptr needs the
// complete type to delete it.
AppModel::~AppModel() = default;

// Like the setters below, this stores before it emits, so a directly connected slot already reads
// the new value.
void AppModel::setPage(Page page) {
  page_ = page;
  emit changed();
}
void AppModel::setStatus(const JSON& value) {
  status_ = value;
  emit changed();
}
void AppModel::setSettings(const JSON& value) {
  settings_ = value;
  emit changed();
}
void AppModel::setCatalogs(const JSON& value) {
  catalogs_ = value;
  emit changed();
}
void AppModel::setLog(const std::vector<JSON>& entries) {
  log_ = entries;
  emit changed();
}
void AppModel::setBusy(bool value) {
  busy_ = value;
  emit changed();
}
void AppModel::setProgress(const std::optional<ProgressEvent>& value) {
  progress_ = value;
  emit changed();
}
void AppModel::setProblem(const std::optional<Problem>& value) {
  problem_ = value;
  emit changed();
}
void AppModel::setPhotoPlan(const JSON& value) {
  photoPlan_ = value;
  emit changed();
}
void AppModel::setPhotoResult(const JSON& value) {
  photoResult_ = value;
  emit changed();
}
void AppModel::setCardPlan(const JSON& value) {
  cardPlan_ = value;
  emit changed();
}
void AppModel::setCardResult(const JSON& value) {
  cardResult_ = value;
  emit changed();
}
void AppModel::setFilePlan(const JSON& value) {
  filePlan_ = value;
  emit changed();
}
void AppModel::setFileResult(const JSON& value) {
  fileResult_ = value;
  emit changed();
}
void AppModel::setPendingFiles(const QList<QUrl>& urls) {
  pendingFiles_ = urls;
  emit changed();
}
void AppModel::setInsertedCard(const std::optional<QString>& path) {
  insertedCard_ = path;
  emit changed();
}
void AppModel::setCardToChoose(const std::optional<QString>& path) {
  cardToChoose_ = path;
  emit changed();
}
// Leaves the member empty, so a second call returns nothing until setCardToChoose() stores another
// path.
std::optional<QString> AppModel::takeCardToChoose() { return std::exchange(cardToChoose_, {}); }
void AppModel::setCheckup(const JSON& value) {
  checkup_ = value;
  emit changed();
}
void AppModel::setCheckupRunning(bool value) {
  checkupRunning_ = value;
  emit changed();
}
void AppModel::setCheckupMessage(const std::optional<QString>& value) {
  checkupMessage_ = value;
  emit changed();
}
void AppModel::setMountWatcher(std::unique_ptr<MountWatcher> watcher) {
  // The assignment destroys the previous watcher, and its connections go with it, so a replaced
  // watcher can't report a volume a second time.
  mountWatcher_ = std::move(watcher);
  if (mountWatcher_) {
    // A lambda is needed because offerCardImport() takes an optional path and a completion, which
    // the signal doesn't supply.
    connect(mountWatcher_.get(), &MountWatcher::volumeMounted, this,
            [this](const QString& path) { offerCardImport(path); });
    connect(mountWatcher_.get(), &MountWatcher::volumeUnmounted, this,
            &AppModel::volumeUnmounted);
  }
}
void AppModel::setSwitchMessage(const std::optional<QString>& value) {
  switchMessage_ = value;
  emit changed();
}

void AppModel::setServices(std::shared_ptr<PlatformServices> services) {
  // A null pointer is ignored and the present services stay, which keeps services_ non-null for
  // services() and the unchecked calls below.
  if (services) services_ = std::move(services);
}

QString AppModel::catalogNote() const {
  const std::optional<QString> name =
      status_.get(QStringLiteral("catalog")).get(QStringLiteral("name")).string();
  if (name) return QStringLiteral("Going into the Lightroom catalog: ") + *name;
  return QStringLiteral("Lightroom hasn't recorded a catalog yet.");
}

// ---- Running the helper ----

void AppModel::runQuiet(const QStringList& args, std::function<void(const CLIResult&)> done) {
  // The helper belongs to no QObject and can outlive the model. The QPointer turns null when the
  // model is destroyed, and the completion is then skipped.
  QPointer<AppModel> self(this);
  CLI::run(args, {}, [self, done = std::move(done)](const CLIResult& result) {
    if (self) done(result);
  });
}

void AppModel::runBusy(const QStringList& args, bool withProgress, CallDone done) {
  // Ids start at 1, which leaves 0 in progressRun_ to mean that no run owns the progress.
  const quint64 runId = nextRunId_++;
  // A progress event belongs to the run that sent it: a run that starts beside another
  // leaves that run's progress in place.
  if (busyRuns_ == 0) {
    progress_.reset();
    progressRun_ = 0;
  }
  ++busyRuns_;
  busy_ = true;
  emit changed();

  QPointer<AppModel> self(this);
  CLI::ProgressCallback onProgress;
  // CLI::run adds --progress only when it is given a callback, so leaving this one empty also
  // keeps the helper from being asked for events.
  if (withProgress) {
    onProgress = [self, runId](const ProgressEvent& event) {
      if (!self) return;
      // The run that reported last owns the progress. The id is stored before setProgress() emits,
      // so both agree when views redraw.
      self->progressRun_ = runId;
      self->setProgress(event);
    };
  }
  CLI::run(args, onProgress, [self, runId, done = std::move(done)](const CLIResult& result) {
    if (!self) return;
    const std::optional<QString> message = result.errorMessage();
    if (message) self->raise(result, *message);
    // The run is counted out before `done` is called, so a follow-up busy run started there finds
    // a count of 0 if nothing else is in flight, and starts with cleared progress.
    self->runEnded(runId);
    if (message) {
      // The problem has already been raised; the empty value only tells the action that there is
      // nothing to store.
      done(std::nullopt);
    } else {
      done(result);
    }
  });
}

void AppModel::raise(const CLIResult& result, const QString& message) {
  setProblem(Problem::make(message, result.json.get(QStringLiteral("support"))));
}

void AppModel::runEnded(quint64 runId) {
  --busyRuns_;
  // Busy while any run is in flight: the first of two overlapping runs to end must not
  // re-enable Import or Send while the other still runs.
  busy_ = busyRuns_ > 0;
  // With runs 5 and 6 in flight and the last event from 6, the end of 5 lowers the count from 2 to
  // 1 and leaves the progress alone; the end of 6 clears it. The test for 0 also clears progress
  // set directly through setProgress(), which no run owns.
  if (progressRun_ == runId || busyRuns_ == 0) {
    progress_.reset();
    progressRun_ = 0;
  }
  emit changed();
}

// ---- Refresh actions ----

void AppModel::refreshAll(Done done) {
  // The runs are nested so that each starts only after the previous document is stored. No exit
  // code is looked at, so a failed run doesn't break the chain and `done` is still reached.
  runQuiet({QStringLiteral("status")}, [this, done](const CLIResult& status) {
    setStatus(status.json);
    runQuiet({QStringLiteral("settings"), QStringLiteral("get")},
             [this, done](const CLIResult& settings) {
               setSettings(settings.json);
               runQuiet({QStringLiteral("catalogs")}, [this, done](const CLIResult& catalogs) {
                 setCatalogs(catalogs.json);
                 if (done) done();
               });
             });
  });
}

void AppModel::runCheckup(Done done) {
  if (checkupRunning_) {
    // This caller isn't queued behind the running checkup: its `done` runs inside this call,
    // before the new result is in.
    if (done) done();
    return;
  }
  setCheckupRunning(true);
  runQuiet({QStringLiteral("doctor")}, [this, done](const CLIResult& result) {
    // A crash is ruled out separately from the code. Codes 2 and 3 without an error in the JSON
    // take neither branch: the earlier checkup stays and no problem is raised.
    if (result.code == 0 && !result.crashed) {
      setCheckup(result.json);
    } else if (const std::optional<QString> message = result.errorMessage()) {
      raise(result, *message);
    }
    // Cleared before `done`, so the completion may start another checkup.
    setCheckupRunning(false);
    if (done) done();
  });
}

void AppModel::refreshLog(Done done) {
  runQuiet({QStringLiteral("log"), QStringLiteral("--lines"), QStringLiteral("500")},
           [this, done](const CLIResult& result) {
             const JSON::Array& entries = result.json.get(QStringLiteral("entries")).array();
             // The reverse iterators turn a, b, c from the helper into c, b, a, the order log()
             // promises.
             setLog(std::vector<JSON>(entries.rbegin(), entries.rend()));
             if (done) done();
           });
}

void AppModel::set(const QString& key, const QString& value, Done done) {
  // The saved flag is dropped here; a refusal still shows through the problem runBusy() raises.
  trySet(key, value, [done](bool) {
    if (done) done();
  });
}

void AppModel::trySet(const QString& key, const QString& value,
                      std::function<void(bool saved)> done) {
  runBusy({QStringLiteral("settings"), QStringLiteral("set"), key, value}, false,
          [this, done](const std::optional<CLIResult>& result) {
            if (!result) {
              if (done) done(false);
              return;
            }
            // The settings are read back, not patched with `value`, so the model holds what the
            // helper reports. `done(true)` waits for both reads but speaks only for the write.
            runQuiet({QStringLiteral("settings"), QStringLiteral("get")},
                     [this, done](const CLIResult& settings) {
                       setSettings(settings.json);
                       runQuiet({QStringLiteral("status")}, [this, done](const CLIResult& status) {
                         setStatus(status.json);
                         if (done) done(true);
                       });
                     });
          });
}

// ---- Send, import and catalog actions ----

namespace {

QStringList localPaths(const QList<QUrl>& urls) {
  QStringList paths;
  for (const QUrl& url : urls) paths.append(url.toLocalFile());
  return paths;
}

// Planning and sending share these arguments, so a plan covers the same choices as the send. Only
// departures add a flag: edited photos, pair "p", metadata kept and sent ones not skipped give
// send-photos --edited --pair p --resend.
QStringList photosArgs(bool originals, const QString& pair, bool metadata, bool skipSent) {
  QStringList args{QStringLiteral("send-photos"),
                   originals ? QStringLiteral("--originals") : QStringLiteral("--edited"),
                   QStringLiteral("--pair"), pair};
  if (!metadata) args << QStringLiteral("--no-metadata");
  if (!skipSent) args << QStringLiteral("--resend");
  return args;
}

}  // namespace

void AppModel::receive(const QList<QUrl>& urls, Done done) {
  setPendingFiles(urls);
  // The earlier plan and result describe other files, so both go before the new run starts.
  setFilePlan(JSON());
  setFileResult(JSON());
  QStringList args{QStringLiteral("send-files"), QStringLiteral("--dry-run")};
  args << localPaths(urls);
  runBusy(args, false, [this, urls, done](const std::optional<CLIResult>& result) {
    // Files handed over meanwhile have their own plan coming: this one is no longer the plan
    // of what Send would send.
    if (pendingFiles_ == urls) {
      if (result) {
        setFilePlan(result->json);
      } else {
        // Without a plan the files don't stay pending, so sendPending() isn't left with files
        // whose planning failed.
        setPendingFiles({});
      }
    }
    if (done) done();
  });
}

void AppModel::sendPending(Done done) {
  QStringList args{QStringLiteral("send-files")};
  args << localPaths(pendingFiles_);
  runBusy(args, true, [this, done](const std::optional<CLIResult>& result) {
    if (result) setFileResult(result->json);
    // Emptied after a failed send as well; trying again means handing the files over through
    // receive().
    setPendingFiles({});
    refreshAll(done);
  });
}

void AppModel::planPhotos(bool originals, const QString& pair, bool metadata, bool skipSent,
                          Done done) {
  setPhotoResult(JSON());
  QStringList args = photosArgs(originals, pair, metadata, skipSent);
  args << QStringLiteral("--plan");
  runBusy(args, false, [this, done](const std::optional<CLIResult>& result) {
    if (result) setPhotoPlan(result->json);
    if (done) done();
  });
}

void AppModel::sendPhotos(bool originals, const QString& pair, bool metadata, bool skipSent,
                          Done done) {
  runBusy(photosArgs(originals, pair, metadata, skipSent), true,
          [this, done](const std::optional<CLIResult>& result) {
            if (result) {
              setPhotoResult(result->json);
              // The plan described the photos before this send, so it goes once the send succeeds.
              // After an error it stays, while the refresh below runs in both cases.
              setPhotoPlan(JSON());
            }
            refreshAll(done);
          });
}

// `args` already holds the subcommand; passing the same list to importCard() imports what was
// planned here.
void AppModel::planCard(const QStringList& args, Done done) {
  setCardResult(JSON());
  runBusy(args + QStringList{QStringLiteral("--dry-run")}, false,
          [this, done](const std::optional<CLIResult>& result) {
            if (result) setCardPlan(result->json);
            if (done) done();
          });
}

void AppModel::importCard(const QStringList& args, Done done) {
  runBusy(args, true, [this, done](const std::optional<CLIResult>& result) {
    if (result) {
      setCardResult(result->json);
      setCardPlan(JSON());
    }
    refreshAll(done);
  });
}

void AppModel::eject(const QString& path, Done done) {
  runBusy({QStringLiteral("eject"), path}, false,
          [this, done](const std::optional<CLIResult>& result) {
            if (result) {
              // Ejecting shares cardResult_ with importing. Only the message is taken over, and
              // the added "ejected" entry lets a reader tell the two apart.
              setCardResult(JSON::fromObj(
                  {{QStringLiteral("message"), result->json.get(QStringLiteral("message"))},
                   {QStringLiteral("ejected"), JSON::fromBool(true)}}));
            }
            refreshAll(done);
          });
}

void AppModel::switchCatalog(const QString& path, Done done) {
  runBusy({QStringLiteral("switch-catalog"), path, QStringLiteral("--yes")}, false,
          [this, done](const std::optional<CLIResult>& result) {
            if (result) {
              setProblem(std::nullopt);
              // The old list is emptied at once and filled again by the last of the three runs in
              // refreshAll().
              setCatalogs(JSON());
              setSwitchMessage(result->json.get(QStringLiteral("message")).string());
            }
            refreshAll(done);
          });
}

void AppModel::checkupFix(const QString& id, bool confirmed, Done done) {
  setCheckupMessage(std::nullopt);
  QStringList args{QStringLiteral("doctor"), QStringLiteral("--fix"), id};
  if (confirmed) args << QStringLiteral("--yes");
  runBusy(args, false, [this, done](const std::optional<CLIResult>& result) {
    if (result) setCheckupMessage(result->json.get(QStringLiteral("message")).string());
    // Runs after a refused fix too. If a checkup is already in progress, runCheckup() starts none
    // and calls `done` at once.
    runCheckup(done);
  });
}

// ---- Services ----

void AppModel::open(const std::optional<QString>& link, const QString& fallback) {
  QPointer<AppModel> self(this);
  // Serves both the immediate refusal and the later answer from the desktop, by which time the
  // model may be gone. The text is copied before the problem says that it was.
  const auto notOpened = [self, fallback] {
    if (!self) return;
    self->services_->setClipboardText(fallback);
    self->setProblem(Problem::make(
        QStringLiteral(
            "Couldn't open that. The details are copied; paste them into a message:\n\n") +
        fallback));
  };
  // StrictMode refuses what the default mode would mend, such as a % that isn't followed by two
  // hex digits.
  if (!link || link->isEmpty() || !QUrl(*link, QUrl::StrictMode).isValid()) {
    notOpened();
    return;
  }
  services_->openUrl(*link, [notOpened](bool opened) {
    if (!opened) notOpened();
  });
}

std::optional<QString> AppModel::chooseFolder(const QString& prompt) {
  return services_->chooseFolder(prompt);
}

bool AppModel::launchAtLogin() const { return services_->loginItemEnabled(); }

void AppModel::setLaunchAtLogin(bool enabled) {
  if (const std::optional<QString> error = services_->setLoginItemEnabled(enabled)) {
    setProblem(Problem::make(QStringLiteral("Couldn't change Open at Login: ") + *error));
  }
  // The model keeps no copy of this setting, so the signal is what makes views call
  // launchAtLogin() again, and after a refusal they show the system's actual state.
  emit changed();
}

namespace {

// Whether `path` is a readable folder with an entry named DCIM in any case at its root.
bool holdsDcim(const QString& path) {
  const QFileInfo root(path);
  if (!root.isDir() || !root.isReadable()) return false;
  // Names are compared here in upper case, so "dcim" and "Dcim" match on case-sensitive file
  // systems too. Hidden and system entries are listed, and a plain file of that name counts as
  // well.
  const QStringList names =
      QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  return std::any_of(names.begin(), names.end(), [](const QString& name) {
    return name.toUpper() == QLatin1String("DCIM");
  });
}

}  // namespace

void AppModel::offerCardImport(const std::optional<QString>& path, Done done) {
  const auto finished = [done] {
    if (done) done();
  };
  if (!path || !holdsDcim(*path)) return finished();
  const QString volume = *path;
  // Refreshing first means card_prompt is judged by the settings as just read, not by those from
  // an earlier refresh.
  refreshAll([this, volume, finished] {
    // A card taken out while the model refreshed is not asked about.
    if (holdsDcim(volume) && settings_.get(QStringLiteral("card_prompt")).flag()) {
      // Stored before the app is brought forward, so the question is already in the model when the
      // window appears.
      setInsertedCard(volume);
      services_->activateApp();
    }
    finished();
  });
}

void AppModel::volumeUnmounted(const QString& path) {
  // Both sides are cleaned before comparing, so "/media/card/" and "/media/card" count as the same
  // volume.
  const QString gone = QDir::cleanPath(path);
  if (insertedCard_ && QDir::cleanPath(*insertedCard_) == gone) setInsertedCard(std::nullopt);
  if (cardToChoose_ && QDir::cleanPath(*cardToChoose_) == gone) cardToChoose_.reset();
}
