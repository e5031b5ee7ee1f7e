/*
 * Creates the menu's entries once and afterwards only changes their texts and whether they are
 * visible or enabled. sync() does that from the model's status, at construction, on each model
 * change and just before the menu opens. Choosing a page entry sets the page first and then asks
 * for the window, so the window comes up with the wanted page already chosen. The menu also
 * filters the events of the whole application, to hand its Quit action to each dialog window as it
 * is shown.
 */
#include "window/menu_bar_content.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>

#include "core/app_model.hpp"
#include "core/brand.hpp"
#include "ui/format.hpp"

MenuBarContent::MenuBarContent(AppModel& model, std::function<void()> openWindow,
                               std::function<void()> quit, QWidget* parent)
    : QMenu(parent), model_(model), openWindow_(std::move(openWindow)) {
  setObjectName(QStringLiteral("menuBarContent"));
  // In a menu text "&" marks the shortcut letter and is not drawn, so a name like "R&D" would read
  // "RD" unless escaped.
  setTitle(escapeMnemonic(Brand::name()));

  const auto textLine = [this](const char* name) {
    QAction* a = addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    // Disabled, so the line can be read but not triggered.
    a->setEnabled(false);
    return a;
  };
  readiness_ = textLine("readinessLine");
  catalog_ = textLine("catalogLine");
  waiting_ = textLine("waitingLine");
  addSeparator();
  photos_ = pageAction(QStringLiteral("Send from Photos…"), Page::photos, "photosEntry");
  card_ = pageAction(QStringLiteral("Import Card…"), Page::card, "cardEntry");
  dashboard_ = pageAction(QStringLiteral("Dashboard"), Page::dashboard, "dashboardEntry");
  checkup_ = pageAction(QStringLiteral("Lightroom Checkup…"), Page::checkup, "checkupEntry");
  addSeparator();
  refresh_ = addAction(QStringLiteral("Refresh"));
  refresh_->setObjectName(QStringLiteral("refreshEntry"));
  connect(refresh_, &QAction::triggered, this, [this] { model_.refreshAll(); });
  quit_ = addAction(QString());
  quit_->setObjectName(QStringLiteral("quitEntry"));
  // Ctrl+Q here, Command-Q on macOS. Not QKeySequence::Quit: some platforms bind nothing to it.
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // The default context would limit the shortcut to the windows that hold the action while they
  // are active.
  quit_->setShortcutContext(Qt::ApplicationShortcut);
  // The callback is moved into the lambda, its only user, so the parameter is empty after this
  // line. A caller may pass no callback; Quit then does nothing.
  connect(quit_, &QAction::triggered, this, [quit = std::move(quit)] {
    if (quit) quit();
  });

  // A modal dialog shadows the window that holds this menu, and with it every shortcut of
  // that window, even the application-wide ones: each dialog gets the Quit action too.
  qApp->installEventFilter(this);

  connect(this, &QMenu::aboutToShow, this, &MenuBarContent::sync);
  connect(&model_, &AppModel::changed, this, &MenuBarContent::sync);
  sync();
}

bool MenuBarContent::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    // Dialogs embedded in another window are passed over, as they are not windows of their own. A
    // dialog shown again does not collect duplicates, since QWidget::addAction keeps an action
    // only once. The event itself is never consumed.
    if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
      dialog->addAction(quit_);
  }
  return QMenu::eventFilter(watched, event);
}

QAction* MenuBarContent::pageAction(const QString& text, Page page, const char* name) {
  QAction* a = addAction(text);
  a->setObjectName(QString::fromLatin1(name));
  connect(a, &QAction::triggered, this, [this, page] {
    model_.setPage(page);
    if (openWindow_) openWindow_();
  });
  return a;
}

void MenuBarContent::sync() {
  const JSON& status = model_.status();
  readiness_->setText(status.get(QStringLiteral("ready")).flag()
                          ? QStringLiteral("Ready to send")
                          : QStringLiteral("Needs attention"));
  // A status without a catalog name hides the line. The text set below is then just the bare
  // prefix, which is why the visibility must be set along with it.
  const std::optional<QString> catalog =
      status.get(QStringLiteral("catalog")).get(QStringLiteral("name")).string();
  catalog_->setVisible(catalog.has_value());
  catalog_->setText(escapeMnemonic(QStringLiteral("Catalog: ") + catalog.value_or(QString())));
  const qint64 waiting =
      status.get(QStringLiteral("watched")).get(QStringLiteral("waiting")).count();
  waiting_->setText(fmt(QStringLiteral("Waiting in Auto Import: %lld"), {waiting}));
  card_->setEnabled(!status.get(QStringLiteral("cards")).array().empty());
  quit_->setText(escapeMnemonic(QStringLiteral("Quit ") + Brand::name()));
}
