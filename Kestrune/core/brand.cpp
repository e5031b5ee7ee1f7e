/*
 * Supplies the app's name, version and other brand texts from the bundle's Info.plist, with a
 * built-in fallback for each. The path is worked out from the executable's folder, and lookup
 * reads the XML as a stream until it meets the key. Nothing is cached, so a call reads the file
 * anew. Before the application object exists there is no bundle path, and the fallbacks are
 * returned.
 */
#include "core/brand.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <optional>

namespace {

// The string value of `key` in the top-level dictionary; nothing when the key is missing, its
// value is not a string, or the file is not a readable property list.
std::optional<QString> lookup(const QString& path, const QString& key) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QXmlStreamReader xml(&file);
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return std::nullopt;
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict")) return std::nullopt;
  // A dict lists a key element followed by its value element, so each round takes one such pair.
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("key")) {
      xml.skipCurrentElement();
      continue;
    }
    const QString name = xml.readElementText();
    if (!xml.readNextStartElement()) break;
    const bool isString = xml.name() == QLatin1String("string");
    if (name == key) {
      // The first entry for a key wins; a later duplicate is ignored.
      if (isString) {
        const QString value = xml.readElementText();
        // Damaged XML inside the value counts as no value, and the caller gets its fallback.
        if (xml.hasError()) return std::nullopt;
        return value;
      }
      return std::nullopt;
    }
    // Skips the whole value with its children, so keys in a nested dict are never taken for
    // top-level ones.
    xml.skipCurrentElement();
  }
  return std::nullopt;
}

}  // namespace

namespace Brand {

QString plistAt(const QString& plistPath, const QString& key, const QString& fallback) {
  return lookup(plistPath, key).value_or(fallback);
}

QString bundlePath() {
  const QString exeDir =
      QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  if (exeDir.isEmpty()) return QString();
  // Goes up two folders: /Applications/X.app/Contents/MacOS becomes /Applications/X.app.
  return QDir::cleanPath(exeDir + QStringLiteral("/../.."));
}

QString infoPlistPath() {
  const QString bundle = bundlePath();
  if (bundle.isEmpty()) return QString();
  return bundle + QStringLiteral("/Contents/Info.plist");
}

QString plist(const QString& key, const QString& fallback) {
  const QString path = infoPlistPath();
  if (path.isEmpty()) return fallback;
  return plistAt(path, key, fallback);
}

QString name() { return plist(QStringLiteral("CFBundleName"), QStringLiteral("VEK Kestrune")); }
QString version() {
  return plist(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("dev"));
}
QString brand() { return plist(QStringLiteral("VEKBrand"), QStringLiteral("Quillmere")); }
QString company() { return plist(QStringLiteral("VEKCompany"), QStringLiteral("Tarnvale")); }
QString website() {
  return plist(QStringLiteral("VEKWebsite"), QStringLiteral("https://www.tarnvale.com"));
}
QString cliName() { return plist(QStringLiteral("VEKCLIName"), QStringLiteral("sorvane")); }

}  // namespace Brand
