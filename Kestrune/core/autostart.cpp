#include "core/autostart.hpp"

namespace Autostart {
QString entryPath() { return QString(); }
bool isEnabled() { return false; }
std::optional<QString> setEnabled(bool, const QString&) { return QStringLiteral("not built yet"); }
QString quoteExec(const QString& path) { return path; }
}  // namespace Autostart
