/*
 * When KR_SNAPSHOT_DIR is set, refreshes the model, runs the checkup and then saves one PNG for
 * each entry of shots(), in order, before calling the exit callback. The steps are chained through
 * callbacks instead of a loop, so the event loop can run and the view can settle before it is
 * grabbed. A shared Run carries the position and settings from step to step.
 */
#include "window/snapshot.hpp"

#include <QDir>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/app_model.hpp"
#include "window/content_view.hpp"

namespace Snapshot {

const std::vector<Shot>& shots() {
  static const std::vector<Shot> table = {
      {Page::dashboard, QStringLiteral("1-dashboard")},
      {Page::photos, QStringLiteral("2-send-from-photos")},
      {Page::card, QStringLiteral("3-import-card")},
      {Page::catalogs, QStringLiteral("4-catalogs")},
      {Page::checkup, QStringLiteral("5-checkup")},
  };
  return table;
}

int height() {
  if (!qEnvironmentVariableIsSet("KR_SNAPSHOT_HEIGHT")) return kDefaultHeight;
  QByteArray text = qgetenv("KR_SNAPSHOT_HEIGHT");
  // std::from_chars accepts no leading plus sign.
  if (text.startsWith('+')) text.remove(0, 1);
  double value = 0;
  const char* end = text.constData() + text.size();
  const auto [ptr, ec] = std::from_chars(text.constData(), end, value);
  // The whole text must be a number: "700.6" gives 701 unless the maximum is lower, while "700px"
  // gives the default.
  if (text.isEmpty() || ec != std::errc() || ptr != end) return kDefaultHeight;
  // A height that can't be a window's falls back rather than failing or allocating wildly.
  if (!std::isfinite(value) || value <= 0) return kDefaultHeight;
  // Compared before rounding, so std::lround never gets a value too large for a long.
  if (value >= kMaxHeight) return kMaxHeight;
  // A value such as 0.3 rounds to 0, so 1 is the least returned.
  return std::max(1L, std::lround(value));
}

namespace {

struct Run {
  // Held by reference, so the model must outlive the run.
  AppModel& model;
  QString dir;
  std::function<void()> exit;
  int wait;
  size_t next = 0;
};

void shoot(const std::shared_ptr<Run>& run) {
  if (run->next >= shots().size()) {
    run->exit();
    return;
  }
  const Shot& shot = shots()[run->next++];
  run->model.setPage(shot.page);
  const int h = height();
  auto* view = new ContentView(run->model, nullptr, ContentView::Presentations::none);
  // The view counts as shown and gets its layout, but no window appears on the screen.
  view->setAttribute(Qt::WA_DontShowOnScreen);
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->resize(kWidth, h);
  view->show();
  QPointer<ContentView> guard(view);
  QTimer::singleShot(run->wait, [run, guard, name = shot.fileName] {
    const QString path = QDir(run->dir).filePath(name + QStringLiteral(".png"));
    bool written = false;
    if (guard) {
      written = guard->grab().save(path, "PNG");
      guard->close();
    }
    // A picture that fails is reported and the run goes on with the next.
    if (!written) {
      std::fprintf(stderr, "Kestrune snapshot: couldn't write %s\n",
                   QDir::toNativeSeparators(path).toLocal8Bit().constData());
      std::fflush(stderr);
    }
    shoot(run);
  });
}

}  // namespace

bool requested() { return qEnvironmentVariableIsSet("KR_SNAPSHOT_DIR"); }

bool runIfRequested(AppModel& model, std::function<void()> exit, int wait) {
  if (!requested()) return false;
  if (!exit) {
    exit = [] {
      std::fflush(stdout);
      std::fflush(stderr);
      // Ends the process without running destructors or exit handlers. It need not flush open
      // streams, hence the flushes before it.
      std::_Exit(0);
    };
  }
  auto run = std::make_shared<Run>(
      Run{model, qEnvironmentVariable("KR_SNAPSHOT_DIR"), std::move(exit), wait});
  model.refreshAll([run] { run->model.runCheckup([run] { shoot(run); }); });
  // Returned before any picture exists; the timers need a running event loop.
  return true;
}

}  // namespace Snapshot
