#pragma once
// The main window's pages, in sidebar order.

#include <QString>

#include <optional>
#include <vector>

class Page {
 public:
  enum Case { dashboard, checkup, photos, card, catalogs, settings, activity };

  constexpr Page(Case c = dashboard) : case_(c) {}

  // The page whose raw value equals `raw` exactly ("dashboard" in lower case gives nothing).
  static std::optional<Page> fromRaw(const QString& raw);
  // The seven pages in sidebar order.
  static std::vector<Page> allCases();

  constexpr Case value() const { return case_; }
  // The raw value, which is also the page's title: "Dashboard", "Lightroom Checkup",
  // "Send from Photos", "Import Card", "Catalogs", "Settings", "Activity".
  QString rawValue() const;
  QString title() const { return rawValue(); }
  // The name of the sidebar symbol ("gauge.with.dots.needle.33percent", "stethoscope", ...).
  QString systemImage() const;

  friend constexpr bool operator==(Page a, Page b) { return a.case_ == b.case_; }

 private:
  Case case_;
};
