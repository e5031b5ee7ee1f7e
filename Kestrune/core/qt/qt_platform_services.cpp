#include "core/qt/qt_platform_services.hpp"

void QtPlatformServices::setClipboardText(const QString&) {}
bool QtPlatformServices::openUrl(const QString&) { return false; }
void QtPlatformServices::revealFile(const QString&) {}
std::optional<QString> QtPlatformServices::chooseFolder(const QString&) { return std::nullopt; }
bool QtPlatformServices::loginItemEnabled() { return false; }
std::optional<QString> QtPlatformServices::setLoginItemEnabled(bool) { return std::nullopt; }
void QtPlatformServices::activateApp() {}
