/*
 * Switches opening at login on or off and reports its state, with the implementation chosen at
 * compile time. On macOS the calls go to the system's login item service, which keeps the state.
 * Elsewhere the state is a desktop entry that setEnabled writes or removes and isEnabled parses,
 * so changes made by other programs are seen on the next call. In both, an empty optional from
 * setEnabled means success and a text is the reason for failure.
 */
#include "core/autostart.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/brand.hpp"

#ifdef __APPLE__
#include <objc/message.h>
#include <objc/runtime.h>
#endif

namespace Autostart {

QString quoteExec(const QString& path) {
  // Two layers, written inside out: the Exec quoting rule (\" \` \$ \\ inside double quotes),
  // then the string-value escapes of the file format, which double every backslash again.
  // % starts a field code, so a literal one is %%.
  QString out = QStringLiteral("\"");
  for (const QChar c : path) {
    switch (c.unicode()) {
      case '"': out += QStringLiteral("\\\\\""); break;
      case '`': out += QStringLiteral("\\\\`"); break;
      case '$': out += QStringLiteral("\\\\$"); break;
      // One backslash becomes four: the file format reads them as two, and the Exec rule reads
      // those as one. In the same way a$b is written as a\\$b, with two backslashes.
      case '\\': out += QStringLiteral("\\\\\\\\"); break;
      case '%': out += QStringLiteral("%%"); break;
      // Control characters need only the file format's escape. A raw line break would end the Exec
      // line in the middle of the path.
      case '\n': out += QStringLiteral("\\n"); break;
      case '\t': out += QStringLiteral("\\t"); break;
      case '\r': out += QStringLiteral("\\r"); break;
      default: out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

#ifdef __APPLE__

namespace {

// The app's own login item (ServiceManagement's SMAppService, macOS 13 and later), reached
// through the Objective-C runtime so this file stays C++.
id mainAppService() {
  Class cls = objc_getClass("SMAppService");
  if (!cls) return nil;
  // objc_msgSend has to be cast to the exact signature of the method called, because arguments and
  // result are passed according to that type.
  return reinterpret_cast<id (*)(Class, SEL)>(objc_msgSend)(cls, sel_registerName("mainAppService"));
}

}  // namespace

QString entryPath() { return QString(); }

bool isEnabled() {
  id service = mainAppService();
  if (!service) return false;
  const long status =
      reinterpret_cast<long (*)(id, SEL)>(objc_msgSend)(service, sel_registerName("status"));
  constexpr long kEnabled = 1;  // SMAppServiceStatusEnabled
  // Any other status counts as off, including an item that still waits for the user's approval.
  return status == kEnabled;
}

// The path is unused here, because the service object already stands for the running app.
std::optional<QString> setEnabled(bool enabled, const QString&) {
  id service = mainAppService();
  if (!service) return QStringLiteral("this version of macOS has no login items for apps");
  id error = nil;
  const SEL sel =
      sel_registerName(enabled ? "registerAndReturnError:" : "unregisterAndReturnError:");
  const BOOL ok = reinterpret_cast<BOOL (*)(id, SEL, id*)>(objc_msgSend)(service, sel, &error);
  if (ok) return std::nullopt;
  if (!error) return QStringLiteral("the system refused");
  id description = reinterpret_cast<id (*)(id, SEL)>(objc_msgSend)(
      error, sel_registerName("localizedDescription"));
  const char* utf8 = description ? reinterpret_cast<const char* (*)(id, SEL)>(objc_msgSend)(
                                       description, sel_registerName("UTF8String"))
                                 : nullptr;
  return utf8 ? QString::fromUtf8(utf8) : QStringLiteral("the system refused");
}

#else

QString entryPath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
    // With XDG_CONFIG_HOME set to /data/cfg the entry is /data/cfg/autostart/kestrune.desktop;
    // unset, or a relative "cfg", it is under ~/.config.
    config = QDir::homePath() + QStringLiteral("/.config");
  }
  return config + QStringLiteral("/autostart/kestrune.desktop");
}

bool isEnabled() {
  QFile file(entryPath());
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = file.readAll().split('\n');
  for (const QByteArray& raw : lines) {
    const qsizetype eq = raw.indexOf('=');
    // Group headers and blank lines have no equals sign and are skipped. The split is at the first
    // one, so a value may contain more.
    if (eq < 0) continue;
    const QByteArray key = raw.left(eq).trimmed();
    const QByteArray value = raw.mid(eq + 1).trimmed();
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  // The file's presence is what switches it on; the two keys above can only switch it off.
  return true;
}

std::optional<QString> setEnabled(bool enabled, const QString& executable) {
  const QString path = entryPath();
  if (!enabled) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    // The two-argument arg() fills both places in one pass, so a path that itself contains %2
    // comes out unchanged.
    if (!file.remove()) return QStringLiteral("%1: %2").arg(path, file.errorString());
    return std::nullopt;
  }
  const QString dir = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(dir)) return QStringLiteral("couldn't create the folder %1").arg(dir);
  QString name = Brand::name();
  // Keeps the name on one line, as a line break would end the Name value early.
  name.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=") +
                        name + QStringLiteral("\nExec=") + quoteExec(executable) +
                        QStringLiteral(
                            "\n"
                            "X-GNOME-Autostart-enabled=true\n");
  // Written beside the entry and renamed over it, so a crash never leaves half an entry.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return QStringLiteral("%1: %2").arg(path, file.errorString());
  }
  const QByteArray bytes = entry.toUtf8();
  // Compared in bytes of the UTF-8 form, which can be more than the characters in the entry.
  if (file.write(bytes) != bytes.size()) {
    // The reason is read before cancelWriting, so that call can't affect it.
    const QString why = file.errorString();
    file.cancelWriting();
    return QStringLiteral("%1: %2").arg(path, why);
  }
  // The entry is replaced only here; until then the old one stays in force.
  if (!file.commit()) return QStringLiteral("%1: %2").arg(path, file.errorString());
  return std::nullopt;
}

#endif

}  // namespace Autostart
