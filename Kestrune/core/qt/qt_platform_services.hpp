#pragma once
// The desktop services of a running app (needs a QApplication).

#include "core/platform_services.hpp"

class QtPlatformServices : public PlatformServices {
 public:
  void setClipboardText(const QString& text) override;
  bool openUrl(const QString& link) override;
  void revealFile(const QString& path) override;
  std::optional<QString> chooseFolder(const QString& prompt) override;
  bool loginItemEnabled() override;
  std::optional<QString> setLoginItemEnabled(bool enabled) override;
  void activateApp() override;
};
