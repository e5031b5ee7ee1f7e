// Snapshot mode: pictures of five pages of the main window, drawn off screen, then exit.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "core/page.hpp"

class AppModel;

namespace Snapshot {

struct Shot {
  Page page;
  QString fileName;  // without ".png"
};

// Dashboard, Send from Photos, Import Card, Catalogs, Lightroom Checkup, in that order, as
// "1-dashboard", "2-send-from-photos", "3-import-card", "4-catalogs", "5-checkup".
const std::vector<Shot>& shots();

constexpr int kWidth = 980;
constexpr int kDefaultHeight = 640;
constexpr int kMaxHeight = 16384;

// KR_SNAPSHOT_HEIGHT as a number (fractions allowed, rounded): 640 when it is unset, does
// not parse, or is not a positive finite number; at most 16384.
int height();

// KR_SNAPSHOT_DIR is set (also when empty).
bool requested();

// When KR_SNAPSHOT_DIR is unset, returns false and does nothing else. Otherwise returns
// true and, from the event loop: refreshes `model` and runs its checkup, then for each
// shot sets the page, draws a fresh ContentView of 980 x height() off screen, waits
// `wait` milliseconds and writes the picture to "<dir>/<name>.png", replacing a file of
// that name. A picture that can't be written leaves a line on standard error and the rest
// go on. After the fifth, `exit` is called; by default the process ends at once with
// status 0.
bool runIfRequested(AppModel& model, std::function<void()> exit = {}, int wait = 2500);

}  // namespace Snapshot
