/*
 * Turns a page value into a new widget that carries the page's title with a line of explanation
 * below it. makePage() picks the two texts and headerOnly() builds the widget and its column, so
 * the layout is the same for each page and only the wording differs.
 */
#include "ui/page_factory.hpp"

#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "ui/theme.hpp"

namespace {

// A page that has only its header so far.
QWidget* headerOnly(const QString& title, const QString& subtitle, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  // These margins and this spacing match pageColumn() in widgets.cpp, so a header sits in the same
  // place whichever of the two builds the page.
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(new PageHeader(title, subtitle, page));
  return page;
}

}  // namespace

// Each call makes a fresh widget owned by `parent`; with a null parent the caller has to delete
// it.
QWidget* makePage(Page page, AppModel& model, QWidget* parent) {
  (void)model;
  switch (page.value()) {
    case Page::dashboard:
      return headerOnly(QStringLiteral("Dashboard"),
                        QStringLiteral("Is everything ready to send photos into Lightroom Classic?"),
                        parent);
    case Page::checkup:
      return headerOnly(QStringLiteral("Lightroom Checkup"),
                        QStringLiteral("Finds the usual reasons Lightroom Classic gets slow, freezes "
                                       "or quits, and tells you how to fix each one."),
                        parent);
    case Page::photos:
      return headerOnly(QStringLiteral("Send from Photos"),
                        QStringLiteral("Select photos in Apple Photos, then send copies to "
                                       "Lightroom. Nothing changes in Photos."),
                        parent);
    case Page::card:
      return headerOnly(QStringLiteral("Import Card"),
                        QStringLiteral("Copy photos from a camera card, with an optional verified "
                                       "backup. The card is only read, never changed."),
                        parent);
    case Page::catalogs:
      return headerOnly(
          QStringLiteral("Catalogs"),
          QStringLiteral("Photos you send go into whichever catalog Lightroom Classic has open."),
          parent);
    case Page::settings:
      return headerOnly(QStringLiteral("Settings"),
                        QStringLiteral("Saved in ~/Library/Application Support."), parent);
    case Page::activity:
      return headerOnly(QStringLiteral("Activity"),
                        QStringLiteral("Everything the app did, newest first. Problems are in red."),
                        parent);
  }
  // Reached when the value matches none of the cases: the page then shows its own title over an
  // empty subtitle, so the caller gets a widget and not null.
  return headerOnly(page.title(), QString(), parent);
}
