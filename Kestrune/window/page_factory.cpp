/*
 * Maps each page value to a new view of the matching class, passing the model and the parent
 * straight on.
 */
#include "window/page_factory.hpp"

#include "core/app_model.hpp"
#include "pages/activity_view.hpp"
#include "pages/card_view.hpp"
#include "pages/catalogs_view.hpp"
#include "pages/checkup_view.hpp"
#include "pages/dashboard_view.hpp"
#include "pages/photos_view.hpp"
#include "pages/settings_view.hpp"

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
  // Each case returns, so only a value without a case could get here. The compiler may assume that
  // never happens: a new page needs its case above.
  Q_UNREACHABLE();
  return nullptr;
}
