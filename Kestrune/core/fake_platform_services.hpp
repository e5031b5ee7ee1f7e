#pragma once
// An in-memory PlatformServices for tests: records every request and answers from its fields.

#include <QString>
#include <QStringList>

#include <optional>

#include "core/platform_services.hpp"

class FakePlatformServices : public PlatformServices {
 public:
  // Answers.
  bool openSucceeds = false;                        // what openUrl() answers, at once
  std::optional<QString> folderAnswer;              // what chooseFolder() returns
  std::optional<QString> loginWriteError;           // when set, setLoginItemEnabled() returns it
  bool loginEnabled = false;                        // the login item's state

  // Records.
  QString clipboard;
  QStringList openedUrls;
  QStringList revealedFiles;
  QStringList folderPrompts;
  int activations = 0;
  int loginWrites = 0;

  void setClipboardText(const QString& text) override;
  void openUrl(const QString& link, std::function<void(bool opened)> done) override;
  void revealFile(const QString& path) override;
  std::optional<QString> chooseFolder(const QString& prompt) override;
  bool loginItemEnabled() override;
  std::optional<QString> setLoginItemEnabled(bool enabled) override;
  void activateApp() override;
};
