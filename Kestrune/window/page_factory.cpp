#include "window/page_factory.hpp"

#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "pages/activity_view.hpp"
#include "pages/card_view.hpp"
#include "pages/catalogs_view.hpp"
#include "pages/checkup_view.hpp"
#include "pages/dashboard_view.hpp"
#include "pages/photos_view.hpp"
#include "pages/settings_view.hpp"
#include "ui/theme.hpp"

namespace {

// A page for a value outside the list: its title and nothing else.
QWidget* headerOnly(const QString& title, const QString& subtitle, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(new PageHeader(title, subtitle, page));
  return page;
}

}  // namespace

QWidget* makePage(Page page, AppModel& model, QWidget* parent) {
  switch (page.value()) {
    case Page::dashboard:
      return new DashboardView(model, parent);
    case Page::checkup:
      return new CheckupView(model, parent);
    case Page::photos:
      return new PhotosView(model, parent);
    case Page::card:
      return new CardView(model, parent);
    case Page::catalogs:
      return new CatalogsView(model, parent);
    case Page::settings:
      return new SettingsView(model, parent);
    case Page::activity:
      return new ActivityView(model, parent);
  }
  return headerOnly(page.title(), QString(), parent);
}
