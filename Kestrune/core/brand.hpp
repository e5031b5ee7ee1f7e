#pragma once
// The app's branding strings, read from the bundle's Info.plist with built-in defaults.

#include <QString>

namespace Brand {

// The bundle's Info.plist value for `key` when it is a string (an empty one included), else
// `fallback`. Read again on every call; a missing or unreadable file gives the fallback.
QString plist(const QString& key, const QString& fallback);

// The same lookup in the given property-list file.
QString plistAt(const QString& plistPath, const QString& key, const QString& fallback);

// The bundle the running executable sits in: the executable's folder's parent's parent
// (<bundle>/Contents/MacOS/<exe>), so a copied bundle works on its own.
QString bundlePath();
// <bundle>/Contents/Info.plist
QString infoPlistPath();

// Each key with its own default.
QString name();      // CFBundleName, "VEK Kestrune"
QString version();   // CFBundleShortVersionString, "dev"
QString brand();     // VEKBrand, "Quillmere"
QString company();   // VEKCompany, "Tarnvale"
QString website();   // VEKWebsite, "https://www.tarnvale.com"
QString cliName();   // VEKCLIName, "sorvane"

}  // namespace Brand
