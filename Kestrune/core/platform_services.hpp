#pragma once
// What the app asks of the desktop beyond the helper: one seam with a real implementation
// (QtPlatformServices, in platform/) and an in-memory one for tests (FakePlatformServices).

#include <QString>

#include <functional>
#include <optional>

class PlatformServices {
 public:
  virtual ~PlatformServices() = default;

  // Replaces the clipboard's content with plain text.
  virtual void setClipboardText(const QString& text) = 0;
  // Opens a link (tel:, sms:, mailto:, https:, file:) and tells `done`, on the main thread,
  // whether the desktop opened it: false for a malformed link, a scheme the desktop has no
  // handler for, or a launcher that fails. `done` may be called before openUrl returns, or
  // later; the window is never held up while the desktop answers.
  virtual void openUrl(const QString& link, std::function<void(bool opened)> done) = 0;
  // Shows the file selected in the file manager (or its folder). Returns at once; the file
  // manager answers later.
  virtual void revealFile(const QString& path) = 0;
  // Lets the user choose a folder (folders only, new folders allowed, `prompt` on the accept
  // button) and waits for the answer. The folder's path, or nothing when cancelled.
  virtual std::optional<QString> chooseFolder(const QString& prompt) = 0;
  // Whether the app opens at login.
  virtual bool loginItemEnabled() = 0;
  // Turns opening at login on or off. Nothing on success, else the system's reason.
  virtual std::optional<QString> setLoginItemEnabled(bool enabled) = 0;
  // Brings the app to the front, ahead of other apps.
  virtual void activateApp() = 0;
};
