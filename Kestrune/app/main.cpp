// Kestrune: the desktop app in front of the helper. main() only wires the libraries together.

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <memory>

#include "core/app_model.hpp"
#include "core/brand.hpp"
#include "core/single_instance.hpp"
#include "core/smoke.hpp"
#include "platform/qt_platform_services.hpp"
#include "ui/theme.hpp"
#include "window/main_window.hpp"
#include "window/snapshot.hpp"

int main(int argc, char** argv) {
  // Every argument after the program's name is a file opened with the app, however much it
  // looks like one of the toolkit's options ("-reverse", "-style x"): the toolkit gets none
  // of them and takes its settings from the environment (QT_QPA_PLATFORM and the like).
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QFile::decodeName(argv[i]));
  const QList<QUrl> files = openedFiles(arguments);

  // A smoke test or a snapshot run is a world of its own: it neither joins a running app nor
  // lets later launches join it.
  std::unique_ptr<SingleInstance> instance;
  if (!Smoke::requested() && !Snapshot::requested()) {
    instance = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath());
    QStringList paths;
    for (const QUrl& file : files) paths.append(file.toLocalFile());
    switch (instance->handOver(paths)) {
      case SingleInstance::Launch::handedOver:
        return 0;
      case SingleInstance::Launch::noAnswer:
        std::fprintf(stderr, "%s\n",
                     qPrintable(Brand::name() + QStringLiteral(" is already running but didn't "
                                                               "answer. Try again in a moment.")));
        return 1;
      case SingleInstance::Launch::alone:
        std::fprintf(stderr, "%s\n",
                     qPrintable(Brand::name() +
                                QStringLiteral(" runs on its own, without one app per user: ") +
                                instance->aloneReason()));
        instance.reset();
        break;
      case SingleInstance::Launch::first:
        break;
    }
  }

  int toolkitArgc = 1;
  char* toolkitArgv[] = {argv[0], nullptr};
  QApplication app(toolkitArgc, toolkitArgv);
  applyAppearance(app);
  // Closing the window leaves the app running in the menu bar; it ends through Quit.
  QApplication::setQuitOnLastWindowClosed(false);

  AppModel& model = AppModel::shared();
  model.setServices(std::make_shared<QtPlatformServices>());

  MainWindow window(model);
  window.setStartUpTask([&model] { runStartUpTask(model); });

  FileOpenEvents fileOpenEvents(
      [&model, &window](const QList<QUrl>& opened) { openFiles(model, opened, window); });
  if (instance) {
    QObject::connect(instance.get(), &SingleInstance::opened,
                     [&model, &window](const QStringList& opened) {
                       openFiles(model, openedFiles(opened), window);
                     });
    instance->serve();
  }

  if (Smoke::requested()) Smoke::start(model, [] { QCoreApplication::quit(); });

  window.show();
  if (!files.isEmpty()) openFiles(model, files, window);

  return QApplication::exec();
}
