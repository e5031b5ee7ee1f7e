#include "core/fake_platform_services.hpp"

void FakePlatformServices::setClipboardText(const QString& text) { clipboard = text; }

bool FakePlatformServices::openUrl(const QString& link) {
  openedUrls.append(link);
  return openSucceeds;
}

void FakePlatformServices::revealFile(const QString& path) { revealedFiles.append(path); }

std::optional<QString> FakePlatformServices::chooseFolder(const QString& prompt) {
  folderPrompts.append(prompt);
  return folderAnswer;
}

bool FakePlatformServices::loginItemEnabled() { return loginEnabled; }

std::optional<QString> FakePlatformServices::setLoginItemEnabled(bool enabled) {
  ++loginWrites;
  if (loginWriteError) return loginWriteError;
  loginEnabled = enabled;
  return std::nullopt;
}

void FakePlatformServices::activateApp() { ++activations; }
