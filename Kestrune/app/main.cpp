// Kestrune: the desktop app in front of the helper. main() only wires the libraries together.

#include <QApplication>
#include <QFileInfo>
#include <QUrl>

#include <memory>

#include "core/app_model.hpp"
#include "core/qt/qt_platform_services.hpp"
#include "core/smoke.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Closing the window leaves the app running in the menu bar; it ends through Quit.
  QApplication::setQuitOnLastWindowClosed(false);

  AppModel& model = AppModel::shared();
  model.setServices(std::make_shared<QtPlatformServices>());

  // Files opened with the app arrive as arguments. Each is made absolute first, so a name
  // such as "--force" can never reach the helper as an option.
  QList<QUrl> opened;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    opened.append(QUrl::fromLocalFile(QFileInfo(args[i]).absoluteFilePath()));
  }
  if (!opened.isEmpty()) {
    model.setPage(Page::dashboard);
    model.receive(opened);
  }

  if (Smoke::requested()) Smoke::start(model, [] { QCoreApplication::quit(); });
  return QApplication::exec();
}
