#pragma once
// The desktop services of a running app (needs a QApplication).

#include "core/platform_services.hpp"

class QtPlatformServices : public PlatformServices {
 public:
  // How long a link waits for the desktop: for its answer to which program handles the
  // link's scheme (none in time counts as no handler), and for the launcher to fail. A
  // launcher still running by then is taken as opened: on a plain desktop it runs as long as
  // the program it started.
  int handlerQueryMs = 3000;
  int launcherFailMs = 3000;

  void setClipboardText(const QString& text) override;
  // On Linux, asks the desktop for the handler of the link's scheme first (xdg-mime), as
  // Qt's own opening only reports that some launcher started; then xdg-open opens it.
  void openUrl(const QString& link, std::function<void(bool opened)> done) override;
  void revealFile(const QString& path) override;
  std::optional<QString> chooseFolder(const QString& prompt) override;
  bool loginItemEnabled() override;
  std::optional<QString> setLoginItemEnabled(bool enabled) override;
  void activateApp() override;
};
