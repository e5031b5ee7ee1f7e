#include "core/app_model.hpp"

#include "core/autostart.hpp"
#include "core/fake_platform_services.hpp"
#include "core/mount_watcher.hpp"
#include "core/platform_services.hpp"

AppModel& AppModel::shared() {
  // Never released: helper runs that outlive the window still find their model.
  static AppModel* model = new AppModel();
  return *model;
}

AppModel::AppModel(QObject* parent)
    : QObject(parent), services_(std::make_shared<FakePlatformServices>()) {
  setMountObserver(std::make_unique<MountWatcher>(MountWatcher::defaultRoot()));
}

AppModel::~AppModel() = default;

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
void AppModel::setMountObserver(std::unique_ptr<MountWatcher> watcher) {
  mountObserver_ = std::move(watcher);
  if (mountObserver_) {
    connect(mountObserver_.get(), &MountWatcher::volumeMounted, this,
            [this](const QString& path) { volumeMounted(path); });
  }
}
void AppModel::setSwitchMessage(const std::optional<QString>& value) {
  switchMessage_ = value;
  emit changed();
}

void AppModel::setServices(std::shared_ptr<PlatformServices> services) {
  if (services) services_ = std::move(services);
}

QString AppModel::catalogNote() const {
  const std::optional<QString> name = status_.get(QStringLiteral("catalog")).get(QStringLiteral("name")).string();
  if (name) return QStringLiteral("Going into the Lightroom catalog: ") + *name;
  return QStringLiteral("Lightroom hasn't recorded a catalog yet.");
}

// ---- Actions (filled in below) ----
void AppModel::refreshAll(Done done) { if (done) done(); }
void AppModel::runCheckup(Done done) { if (done) done(); }
void AppModel::refreshLog(Done done) { if (done) done(); }
void AppModel::set(const QString&, const QString&, Done done) { if (done) done(); }
void AppModel::receive(const QList<QUrl>& urls, Done done) { setPendingFiles(urls); if (done) done(); }
void AppModel::sendPending(Done done) { if (done) done(); }
void AppModel::planPhotos(bool, const QString&, bool, bool, Done done) { if (done) done(); }
void AppModel::sendPhotos(bool, const QString&, bool, bool, Done done) { if (done) done(); }
void AppModel::planCard(const QStringList&, Done done) { if (done) done(); }
void AppModel::importCard(const QStringList&, Done done) { if (done) done(); }
void AppModel::eject(const QString&, Done done) { if (done) done(); }
void AppModel::switchCatalog(const QString&, Done done) { if (done) done(); }
void AppModel::checkupFix(const QString&, bool, Done done) { if (done) done(); }
void AppModel::open(const std::optional<QString>&, const QString&) {}
std::optional<QString> AppModel::chooseFolder(const QString& prompt) { return services_->chooseFolder(prompt); }
bool AppModel::launchAtLogin() const { return services_->loginItemEnabled(); }
void AppModel::setLaunchAtLogin(bool) { emit changed(); }
void AppModel::volumeMounted(const std::optional<QString>&, Done done) { if (done) done(); }
void AppModel::call(const QStringList&, bool, CallDone) {}
void AppModel::runDirect(const QStringList&, std::function<void(const CLIResult&)>) {}
void AppModel::raise(const CLIResult&, const QString&) {}
void AppModel::runEnded(quint64) {}
