/*
 * Describes the wanted screens in a temporary JSON file and runs the tests on them. The order is
 * fixed: Qt picks its platform when QApplication is constructed, so the file and the variable must
 * be ready first.
 */
#include "support/screens.hpp"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

int execOnScreens(const QList<TestScreen>& screens, int argc, char** argv,
                  const std::function<int()>& run) {
  QTemporaryDir dir;
  QFile config(dir.filePath(QStringLiteral("screens.json")));
  if (!config.open(QIODevice::WriteOnly)) qFatal("can't write the screens' configuration");
  QByteArray list;
  for (const TestScreen& s : screens) {
    if (!list.isEmpty()) list += ',';
    list += QStringLiteral(R"({"name": "%1", "x": %2, "y": %3, "width": %4, "height": %5,
                               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})")
                .arg(s.name)
                .arg(s.area.x())
                .arg(s.area.y())
                .arg(s.area.width())
                .arg(s.area.height())
                .toUtf8();
  }
  config.write("{\"screens\": [" + list + "]}");
  // Flushes the text to disk, so that the platform plugin reads a complete file.
  config.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toUtf8());
  QApplication app(argc, argv);
  return run();
}
