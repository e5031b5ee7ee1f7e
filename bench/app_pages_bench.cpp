// Builds the app's two biggest status pages the way switching pages does (a fresh page in the
// detail column, laid out and drawn) and prints how long each takes against an empty page:
// the Activity page with 500 log rows and the Checkup page with a report of 40 findings and
// 20 tips. Run offscreen by bench/app_pages.sh.
//
// The page's own reloads (the Activity page reads the log each time it is shown) are answered
// by this same program: VEK_CLI_PATH points back at it, and run as "log ..." it prints the
// same 500 entries.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTextStream>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/app_model.hpp"
#include "core/json.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "window/page_factory.hpp"

namespace {

// These counts are repeated as plain text in the labels main prints and, for the findings, in
// checkupReport's summary, where 10 problems and 10 warnings are each a quarter of 40. Change them
// together.
constexpr int kLogRows = 500;
constexpr int kFindings = 40;
constexpr int kTips = 20;

// Builds row i from i alone, so the measuring process and the helper process answering "log"
// produce the same text. Row 499 reads 10:08:19, INFO, 1497 photos, batch 8 of 12.
QString logLine(int i) {
  // The test for 17 comes first, so a row divisible by both, such as 0 or 85, is an ERROR. Of 500
  // rows, 30 are errors, 94 warnings and 376 plain.
  const char* level = i % 17 == 0 ? "ERROR" : i % 5 == 0 ? "WARN" : "INFO";
  return QStringLiteral("2026-01-02 10:%1:%2 [%3] [0.2.0] send-files: sent %4 photos to "
                        "/Users/someone/Pictures/Lightroom Auto Import (batch %5 of 12)")
      .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(i % 60, 2, 10, QLatin1Char('0'))
      .arg(QLatin1String(level))
      .arg(i * 3)
      .arg(i % 12 + 1);
}

JSON logEntry(int i) {
  const QString line = logLine(i);
  const QString level = line.contains(QLatin1String("[ERROR]"))  ? QStringLiteral("error")
                        : line.contains(QLatin1String("[WARN]")) ? QStringLiteral("warn")
                                                                 : QStringLiteral("info");
  return JSON::fromObj({{QStringLiteral("line"), JSON::fromStr(line)},
                        {QStringLiteral("level"), JSON::fromStr(level)}});
}

// What `log --lines 500 --json` prints, oldest first.
int printLog() {
  QTextStream out(stdout);
  out << "{\"entries\": [";
  for (int i = 0; i < kLogRows; ++i) {
    const QString line = logLine(i);
    const char* level = line.contains(QLatin1String("[ERROR]"))  ? "error"
                        : line.contains(QLatin1String("[WARN]")) ? "warn"
                                                                 : "info";
    // The line goes out unescaped, which holds only while logLine produces no quotes, backslashes
    // or control characters.
    out << (i ? "," : "") << "{\"line\": \"" << line << "\", \"level\": \"" << level << "\"}";
  }
  out << "], \"file\": \"/tmp/Sorvane.log\"}\n";
  return 0;
}

JSON str(const QString& s) { return JSON::fromStr(s); }

JSON checkupReport() {
  static const char* levels[] = {"problem", "warning", "info", "ok"};
  JSON::Array findings;
  for (int i = 0; i < kFindings; ++i) {
    JSON::Array actions;
    // The two tests are independent: finding 0 gets both actions, 3 only the second, 4 only the
    // first and 1 none.
    if (i % 4 == 0)
      actions.push_back(JSON::fromObj({{QStringLiteral("id"), str(QStringLiteral("clear-acr-cache"))},
                                       {QStringLiteral("label"), str(QStringLiteral("Empty the Cache…"))},
                                       {QStringLiteral("kind"), str(QStringLiteral("trash"))},
                                       {QStringLiteral("confirm"), str(QStringLiteral("Move it?"))},
                                       {QStringLiteral("needs_lightroom_closed"), JSON::fromBool(true)}}));
    if (i % 3 == 0)
      actions.push_back(JSON::fromObj({{QStringLiteral("id"), str(QStringLiteral("reveal-catalog"))},
                                       {QStringLiteral("label"), str(QStringLiteral("Show in Finder"))},
                                       {QStringLiteral("kind"), str(QStringLiteral("reveal"))},
                                       {QStringLiteral("confirm"), JSON()},
                                       {QStringLiteral("needs_lightroom_closed"), JSON::fromBool(false)}}));
    // i * 4 / kFindings cuts the findings into four equal runs in the order of levels: 0 to 9 are
    // problems, 10 to 19 warnings, 20 to 29 info, 30 to 39 ok. The largest i gives 39 * 4 / 40 =
    // 3, the last index.
    findings.push_back(JSON::fromObj(
        {{QStringLiteral("id"), str(QStringLiteral("finding.%1").arg(i))},
         {QStringLiteral("level"), str(QLatin1String(levels[i * 4 / kFindings]))},
         {QStringLiteral("title"), str(QStringLiteral("The catalog's drive is %1 % full").arg(90 + i % 10))},
         {QStringLiteral("detail"),
          str(QStringLiteral("Lightroom Classic slows down when the drive holding "
                             "/Users/someone/Pictures/Lightroom/Lightroom Catalog-v13.lrcat has "
                             "less than 20 GB free; it has %1 GB.").arg(i))},
         {QStringLiteral("fix"), i % 2 ? JSON() : str(QStringLiteral("Free some space, or move the "
                                                                  "catalog to a bigger drive."))},
         {QStringLiteral("actions"), JSON::fromArr(actions)}}));
  }
  JSON::Array tips;
  for (int i = 0; i < kTips; ++i)
    tips.push_back(JSON::fromObj(
        {{QStringLiteral("id"), str(QStringLiteral("tip.%1").arg(i))},
         {QStringLiteral("title"), str(QStringLiteral("Build Smart Previews on import (%1)").arg(i))},
         {QStringLiteral("detail"),
          str(QStringLiteral("Editing from Smart Previews keeps Lightroom responsive during long "
                             "sessions, even with the originals on a slow drive."))},
         {QStringLiteral("relevant"), JSON::fromBool(i % 3 == 0)}}));
  return JSON::fromObj(
      {{QStringLiteral("app"), str(QStringLiteral("VEK Kestrune"))},
       {QStringLiteral("checked_at"), str(QStringLiteral("2026-01-02 10:30"))},
       {QStringLiteral("summary"),
        JSON::fromObj({{QStringLiteral("problems"), JSON::fromNum(10)},
                       {QStringLiteral("warnings"), JSON::fromNum(10)},
                       {QStringLiteral("headline"), str(QStringLiteral("10 problems need attention."))}})},
       {QStringLiteral("machine"),
        JSON::fromObj({{QStringLiteral("chip"), str(QStringLiteral("Apple M2 Pro"))},
                       {QStringLiteral("ram"), str(QStringLiteral("32 GB"))},
                       {QStringLiteral("macos"), str(QStringLiteral("15.2"))}})},
       {QStringLiteral("lightroom"),
        JSON::fromObj({{QStringLiteral("version"), str(QStringLiteral("14.1"))},
                       {QStringLiteral("running"), JSON::fromBool(true)}})},
       {QStringLiteral("findings"), JSON::fromArr(findings)},
       {QStringLiteral("tips"), JSON::fromArr(tips)},
       {QStringLiteral("privacy"), str(QStringLiteral("Checked on this Mac only."))}});
}

// The detail column of a 980 x 640 window: a scroll area beside the 210 px sidebar, its
// content in a column with margins 22 and spacing 14.
struct Column {
  QScrollArea area;
  QWidget content;
  // Declared after content because its initialiser installs the layout on content, which must
  // already be built. Content then owns the layout.
  QVBoxLayout* stack;
  Column() : stack(new QVBoxLayout(&content)) {
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);
    // The stretch stays last: buildOnce inserts each page at index 0, above it, so a short page
    // keeps to the top.
    stack->addStretch(1);
    area.setWidgetResizable(true);
    area.setWidget(&content);
    area.setAttribute(Qt::WA_DontShowOnScreen);
    area.resize(770, 640);
    area.show();
  }
  // QScrollArea owns the widget set on it, but content is a member here; taking it back leaves its
  // destruction to Column alone.
  ~Column() { area.takeWidget(); }
};

QWidget* emptyPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new PageHeader(QStringLiteral("Empty"), QStringLiteral("Nothing else."), page));
  return page;
}

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // processEvents leaves objects passed to deleteLater waiting, since main never enters exec().
  // The null receiver flushes them for every object, so they don't pile up between runs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The clock counts only the calling thread, so helper processes and other threads are left out.
// buildOnce uses the difference of two readings.
double cpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Sample {
  double wall;
  double cpu;  // this thread's processor time: what the page costs, on a busy machine too
};

// From building the page to its first drawn frame in the column.
Sample buildOnce(Column& column, const std::function<QWidget*(QWidget*)>& make) {
  QElapsedTimer t;
  const double cpu0 = cpuMs();
  t.start();
  QWidget* page = make(&column.content);
  column.stack->insertWidget(0, page);
  page->show();
  // Lays the column out now rather than on a later event; grab then draws the viewport into a
  // pixmap without waiting for a paint event.
  column.content.layout()->activate();
  (void)column.area.viewport()->grab();
  // Braces evaluate left to right, so the wall time is read before the processor clock. The page
  // is deleted after both, which keeps its teardown out of the sample and leaves only the stretch
  // in the column for the next run.
  const Sample sample{static_cast<double>(t.nsecsElapsed()) / 1e6, cpuMs() - cpu0};
  delete page;
  return sample;
}

struct Timing {
  double best;
  double median;
  double cpuMedian;
};

// Needs at least one run, since front() and the medians index the vectors unchecked; main passes 3
// or more.
Timing measure(Column& column, int runs, const std::function<QWidget*(QWidget*)>& make) {
  std::vector<double> wall;
  std::vector<double> cpu;
  buildOnce(column, make);  // warm-up: fonts, styles, glyph caches
  settle(150);
  for (int i = 0; i < runs; ++i) {
    const Sample s = buildOnce(column, make);
    wall.push_back(s.wall);
    cpu.push_back(s.cpu);
    settle(150);  // let the page's own helper run finish outside the measurement
  }
  // The two lists are sorted apart, so the wall and processor medians may come from different
  // runs. With an even count the median is the upper of the middle two: index 2 of 0 to 3 for four
  // runs.
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall.front(), wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  // The helper roles are answered before QApplication exists, so a child process started by a page
  // never runs the benchmark again, which would start helpers in turn.
  if (argc > 1 && QByteArray(argv[1]) == "log") return printLog();
  if (argc > 1 && QByteArray(argv[1]) == "doctor") return 1;

  QApplication app(argc, argv);
  applyAppearance(app);
  // applicationFilePath needs the application object, and child processes inherit the variable, so
  // it is set after app and before the model and pages.
  qputenv("VEK_CLI_PATH", QCoreApplication::applicationFilePath().toUtf8());
  // An unset or non-numeric BENCH_RUNS reads as 0 and becomes 3; 2 also becomes 3, and 10 stays
  // 10.
  const int runs = std::max(3, qEnvironmentVariableIntValue("BENCH_RUNS"));

  AppModel model;
  std::vector<JSON> log;
  // Newest first, the reverse of the order printLog writes.
  for (int i = kLogRows - 1; i >= 0; --i) log.push_back(logEntry(i));
  model.setLog(log);
  model.setCheckup(checkupReport());

  Column column;
  const Timing empty = measure(column, runs, emptyPage);
  const Timing activity = measure(column, runs, [&model](QWidget* parent) {
    return makePage(Page::activity, model, parent);
  });
  const Timing checkup = measure(column, runs, [&model](QWidget* parent) {
    return makePage(Page::checkup, model, parent);
  });

  // The ratio compares median wall times: 30 ms against an empty page's 2 ms prints 15.0x, and the
  // empty page itself prints 1.0x.
  const auto line = [&empty](const char* what, const Timing& t) {
    std::printf("%-31s best %6.2f ms, median %6.2f ms (processor %6.2f ms), ratio %.1fx\n",
                what, t.best, t.median, t.cpuMedian, t.median / empty.median);
  };
  line("empty page:", empty);
  line("activity, 500 log rows:", activity);
  line("checkup, 40 findings, 20 tips:", checkup);
  // The goal is printed for the reader and not checked; the exit status is 0 whatever the timings.
  std::printf("goal: each page ready in under 50 ms (median wall time)\n");
  return 0;
}
