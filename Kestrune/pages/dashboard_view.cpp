/*
 * Builds the Dashboard page once and then refills it from the model's status document. The
 * constructor creates the fixed widgets, connects AppModel::changed to sync() and calls sync() for
 * the first fill. Each sync() sets the fixed labels directly, but recreates the issue boxes and
 * card rows only when the status differs from the copy in shown_. The two buttons merely call the
 * model, so whatever they change reaches the page through the same signal.
 */
#include "pages/dashboard_view.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "pages/checkup_view.hpp"
#include "ui/format.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// An absent or non-string level equals neither word and falls through to the muted charcoal, as
// does an unknown word. The words differ from those of levelColor() in the checkup page: "problem"
// would come out charcoal here.
QColor issueColor(const JSON& issue) {
  const auto level = issue.get(QStringLiteral("level")).string();
  if (level == QLatin1String("error")) return vekBad;
  if (level == QLatin1String("warning")) return vekWarn;
  return withOpacity(vekCharcoal, 0.7);
}

}  // namespace

// The label and layout members are plain pointers with no initial value, so each must be created
// before the sync() at the end. Qt parents own the widgets; nothing here is deleted by hand.
DashboardView::DashboardView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* page =
      pageColumn(this, QStringLiteral("Dashboard"),
                 QStringLiteral("Is everything ready to send photos into Lightroom Classic?"));

  auto* readyRow = new QHBoxLayout();
  ready_ = new SymbolLabel(QString(), QString(), TextStyle::title3, this);
  ready_->setObjectName(QStringLiteral("readyLabel"));
  ready_->setTextFont(themeFont(TextStyle::title3, QFont::DemiBold));
  readyRow->addWidget(ready_, 0, Qt::AlignVCenter);
  readyRow->addStretch(1);
  refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
  refresh_->setObjectName(QStringLiteral("refreshButton"));
  refresh_->setFlat(true);
  readyRow->addWidget(refresh_, 0, Qt::AlignVCenter);
  page->addLayout(readyRow);

  // The issue boxes get a holder of their own, so rebuildIssues() can delete all its child widgets
  // without touching the rest of the page.
  issues_ = new QWidget(this);
  issuesLayout_ = plainColumn(issues_, 14);
  page->addWidget(issues_);

  banner_ = new CheckupBanner(model_, this);
  page->addWidget(banner_);

  auto* grid = new QGridLayout();
  grid->setVerticalSpacing(12);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  // Both columns flexible, down to almost nothing: a long text wraps inside its panel
  // instead of widening the grid.
  grid->setColumnMinimumWidth(0, 10);
  grid->setColumnMinimumWidth(1, 10);

  auto* lightroom = new Panel(QStringLiteral("Lightroom Classic"),
                              QStringLiteral("camera.aperture"), this);
  lightroom->setObjectName(QStringLiteral("lightroomPanel"));
  fitHeightToText(lightroom);
  running_ = new PlainLabel(QString(), lightroom);
  catalog_ = (new PlainLabel(QString(), lightroom))->wrapped();
  catalog_->setFont(themeFont(TextStyle::body, QFont::Bold));
  // A SelectableText breaks long paths by its own wrap mode, so the path needs no wrapAnywhere()
  // marks and copies out exactly as it is.
  catalogPath_ = new SelectableText(TextStyle::caption, secondaryColor, lightroom);
  catalogPath_->setObjectName(QStringLiteral("catalogPath"));
  lightroom->body()->addWidget(running_);
  lightroom->body()->addWidget(catalog_);
  lightroom->body()->addWidget(catalogPath_);

  auto* watched = new Panel(QStringLiteral("Auto Import folder"),
                            QStringLiteral("tray.and.arrow.down"), this);
  watched->setObjectName(QStringLiteral("watchedPanel"));
  fitHeightToText(watched);
  watchedPath_ = new SelectableText(TextStyle::body, labelColor, watched);
  watchedPath_->setObjectName(QStringLiteral("watchedPath"));
  counts_ = (new PlainLabel(QString(), watched))->wrapped();
  exists_ = new PlainLabel(QString(), TextStyle::caption, secondaryColor, watched);
  watched->body()->addWidget(watchedPath_);
  watched->body()->addWidget(counts_);
  watched->body()->addWidget(exists_);

  auto* cards = new Panel(QStringLiteral("Camera cards"), QStringLiteral("sdcard"), this);
  cards->setObjectName(QStringLiteral("cardsPanel"));
  fitHeightToText(cards);
  cards_ = new QWidget(cards);
  cardsLayout_ = plainColumn(cards_, 8);
  importCard_ = new QPushButton(QStringLiteral("Import Card…"), cards);
  importCard_->setObjectName(QStringLiteral("importCardButton"));
  importCard_->setFlat(true);
  cards->body()->addWidget(cards_);
  cards->body()->addWidget(importCard_, 0, Qt::AlignLeft);

  auto* space = new Panel(QStringLiteral("Free space"), QStringLiteral("internaldrive"), this);
  space->setObjectName(QStringLiteral("freeSpacePanel"));
  fitHeightToText(space);
  free_ = (new PlainLabel(QString(), space))->wrapped();
  free_->setFont(themeFont(TextStyle::body, QFont::Bold));
  space->body()->addWidget(free_);
  space->body()->addWidget((new PlainLabel(QStringLiteral("A 10 GB reserve is always kept free."),
                                           TextStyle::caption, secondaryColor, space))
                               ->wrapped());

  // With only a vertical alignment given, a panel still fills its column's width but keeps its own
  // height, centred in the row, instead of stretching to match a taller neighbour.
  grid->addWidget(lightroom, 0, 0, Qt::AlignVCenter);
  grid->addWidget(watched, 0, 1, Qt::AlignVCenter);
  grid->addWidget(cards, 1, 0, Qt::AlignVCenter);
  grid->addWidget(space, 1, 1, Qt::AlignVCenter);
  page->addLayout(grid);

  page->addWidget((new PlainLabel(QStringLiteral("Drop photos or folders anywhere on this window "
                                                 "(or on the app icon) to send copies."),
                                  TextStyle::callout, secondaryColor, this))
                      ->wrapped());
  page->addStretch(1);

  connect(refresh_, &QPushButton::clicked, this, [this] { model_.refreshAll(); });
  // Only switches to the card page; no import starts from here.
  connect(importCard_, &QPushButton::clicked, this, [this] { model_.setPage(Page::card); });
  connect(&model_, &AppModel::changed, this, &DashboardView::sync);
  sync();
}

// Runs on every model change, whatever changed, so it must stay cheap and repeatable: labels are
// overwritten in place, and the costly row rebuilding sits behind the comparison with shown_.
void DashboardView::sync() {
  const JSON& status = model_.status();

  const bool ready = status.get(QStringLiteral("ready")).flag();
  ready_->setText(ready ? QStringLiteral("Ready to send") : QStringLiteral("Needs attention"));
  ready_->setSymbol(ready ? QStringLiteral("checkmark.seal.fill")
                          : QStringLiteral("exclamationmark.triangle.fill"));
  ready_->setColor(ready ? vekGood : vekWarn);

  running_->setText(status.get(QStringLiteral("lightroom_running")).flag()
                        ? QStringLiteral("Running")
                        : QStringLiteral("Not running"));
  const JSON catalog = status.get(QStringLiteral("catalog"));
  // Wrapping comes after formatting, and "Catalog:" ends at a space, so the name is measured on
  // its own: an unbroken name of 24 letters stays as it is, one of 26 gets 25 invisible break
  // marks.
  catalog_->setText(wrapAnywhere(
      fmt(QStringLiteral("Catalog: %@"),
          {catalog.get(QStringLiteral("name")).text(QStringLiteral("unknown"))})));
  const auto catalogPath = catalog.get(QStringLiteral("path")).string();
  // Without a path the field is hidden and emptied, so no old path lingers. Setting an unchanged
  // path returns early in SelectableText, which keeps the user's selection across syncs.
  catalogPath_->setVisible(catalogPath.has_value());
  catalogPath_->setText(catalogPath.value_or(QString()));

  const JSON watched = status.get(QStringLiteral("watched"));
  watchedPath_->setText(watched.get(QStringLiteral("path")).text(QStringLiteral("Not set up")));
  counts_->setText(fmt(QStringLiteral("%lld waiting · %lld stuck (over 30 min)"),
                       {watched.get(QStringLiteral("waiting")).count(),
                        watched.get(QStringLiteral("stuck")).count()}));
  exists_->setText(watched.get(QStringLiteral("exists")).flag()
                       ? QStringLiteral("Folder exists")
                       : QStringLiteral("Folder not created yet"));

  free_->setText(wrapAnywhere(
      status.get(QStringLiteral("free_space")).get(QStringLiteral("free")).text(QStringLiteral("?"))));

  // shown_ starts empty, so the first call always builds the rows. The whole document is compared:
  // a change in free space alone also rebuilds both lists.
  if (shown_ && *shown_ == status) return;
  shown_ = status;
  rebuildIssues(status);
  rebuildCards(status);
}

void DashboardView::rebuildIssues(const JSON& status) {
  // Direct children only: each box deletes its own labels, so listing those too would delete them
  // twice. Deleted boxes leave the layout by themselves, and the layout, not being a widget,
  // survives for the new ones.
  qDeleteAll(issues_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  const JSON::Array& issues = status.get(QStringLiteral("issues")).array();
  for (const JSON& issue : issues) {
    const QColor c = issueColor(issue);
    // The same colour serves the text at full strength and the box at 8 % of its alpha, so
    // charcoal at 0.7 fills at 0.056.
    auto* box = new TintedBox(c, issues_);
    box->setObjectName(QStringLiteral("issueBox"));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(3);
    auto* message =
        (new PlainLabel(wrapAnywhere(issue.get(QStringLiteral("message")).text()), box))->wrapped();
    message->setFont(themeFont(TextStyle::body, QFont::Medium));
    setTextColor(message, c);
    stack->addWidget(message);
    if (const auto fix = issue.get(QStringLiteral("fix")).string())
      stack->addWidget((new PlainLabel(wrapAnywhere(*fix), TextStyle::callout, box))->wrapped());
    issuesLayout_->addWidget(box);
  }
  // A hidden holder takes no room or spacing in the page column, so an empty list leaves no gap.
  issues_->setVisible(!issues.empty());
}

void DashboardView::rebuildCards(const JSON& status) {
  qDeleteAll(cards_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  const JSON::Array& cards = status.get(QStringLiteral("cards")).array();
  // The placeholder is a child of cards_ too, so the next rebuild clears it like a card row.
  if (cards.empty())
    cardsLayout_->addWidget(new PlainLabel(QStringLiteral("No card inserted"), cards_));
  for (const JSON& card : cards) {
    // The values fill the placeholders in order: name "EOS", 120 files, 30 new and size "4 GB"
    // give "EOS — 120 files, 30 new (4 GB)".
    cardsLayout_->addWidget(
        (new PlainLabel(wrapAnywhere(fmt(QStringLiteral("%@ — %lld files, %lld new (%@)"),
                                         {card.get(QStringLiteral("name")).text(),
                                          card.get(QStringLiteral("files")).count(),
                                          card.get(QStringLiteral("new_files")).count(),
                                          card.get(QStringLiteral("size")).text()})),
                        cards_))
            ->wrapped());
  }
  // The button belongs to the panel, not to cards_, so it outlives the clearing above and is only
  // shown or hidden.
  importCard_->setVisible(!cards.empty());
}
