/*
 * Looks up each page's title and symbol in one table, which also drives the search by raw value
 * and the page list, so the row order is the sidebar order.
 */
#include "core/page.hpp"

namespace {

struct PageInfo {
  Page::Case page;
  const char* raw;
  const char* symbol;
};

// A new case needs a row here: without one, allCases() leaves it out and info() falls back to the
// first row.
constexpr PageInfo kPages[] = {
    {Page::dashboard, "Dashboard", "gauge.with.dots.needle.33percent"},
    {Page::checkup, "Lightroom Checkup", "stethoscope"},
    {Page::photos, "Send from Photos", "photo.on.rectangle.angled"},
    {Page::card, "Import Card", "sdcard"},
    {Page::catalogs, "Catalogs", "books.vertical"},
    {Page::settings, "Settings", "gearshape"},
    {Page::activity, "Activity", "list.bullet.rectangle"},
};

const PageInfo& info(Page::Case c) {
  for (const PageInfo& p : kPages) {
    if (p.page == c) return p;
  }
  // Reached only by a case without a row, which then takes the dashboard's title and symbol.
  return kPages[0];
}

}  // namespace

std::optional<Page> Page::fromRaw(const QString& raw) {
  for (const PageInfo& p : kPages) {
    if (raw == QLatin1String(p.raw)) return Page(p.page);
  }
  return std::nullopt;
}

std::vector<Page> Page::allCases() {
  std::vector<Page> pages;
  for (const PageInfo& p : kPages) pages.emplace_back(p.page);
  return pages;
}

QString Page::rawValue() const { return QString::fromLatin1(info(case_).raw); }

QString Page::systemImage() const { return QString::fromLatin1(info(case_).symbol); }
