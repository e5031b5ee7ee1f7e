// Kestrune: the desktop app in front of the helper. main() only wires the libraries together.

#include <QApplication>
#include <memory>

#include "core/app_model.hpp"
#include "core/qt/qt_platform_services.hpp"
#include "core/smoke.hpp"
#include "ui/main_window.hpp"
#include "ui/theme.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  applyAppearance(app);
  // Closing the window leaves the app running in the menu bar; it ends through Quit.
  QApplication::setQuitOnLastWindowClosed(false);

  AppModel& model = AppModel::shared();
  model.setServices(std::make_shared<QtPlatformServices>());

  MainWindow window(model);
  window.setStartUpTask([&model] { runStartUpTask(model); });

  if (Smoke::requested()) Smoke::start(model, [] { QCoreApplication::quit(); });

  window.show();
  const QList<QUrl> files = openedFiles(QApplication::arguments().mid(1));
  if (!files.isEmpty()) openFiles(model, files, window);

  return QApplication::exec();
}
