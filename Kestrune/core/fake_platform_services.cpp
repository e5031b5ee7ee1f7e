/*
 * Plays the platform in memory: actions store their argument or raise a counter, and answers come
 * straight from public fields that the caller sets beforehand.
 */
#include "core/fake_platform_services.hpp"

void FakePlatformServices::setClipboardText(const QString& text) { clipboard = text; }

void FakePlatformServices::openUrl(const QString& link, std::function<void(bool opened)> done) {
  openedUrls.append(link);
  done(openSucceeds);
}

void FakePlatformServices::revealFile(const QString& path) { revealedFiles.append(path); }

std::optional<QString> FakePlatformServices::chooseFolder(const QString& prompt) {
  folderPrompts.append(prompt);
  return folderAnswer;
}

bool FakePlatformServices::loginItemEnabled() { return loginEnabled; }

std::optional<QString> FakePlatformServices::setLoginItemEnabled(bool enabled) {
  ++loginWrites;
  // The attempt is already counted here, and loginEnabled keeps its old value.
  if (loginWriteError) return loginWriteError;
  loginEnabled = enabled;
  return std::nullopt;
}

void FakePlatformServices::activateApp() { ++activations; }
