/*
 * Builds the sheet for one failed action from the sheet's own copy of the problem. The constructor
 * lays the heading and message into the scrolling-independent body, then collects the buttons in
 * one row, support links first, and puts that row in the footer, split in two when it is too wide.
 * Clicks go on to the model or its services, except OK, which accepts the dialog.
 */
#include "window/problem_sheet.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "core/platform_services.hpp"
#include "ui/format.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "ui/wrapping_text.hpp"

namespace {

// The text of a support member; absent for a missing member and for null, arrays and
// objects.
std::optional<QString> supportText(const JSON& support, const char* key) {
  return support.get(QString::fromLatin1(key)).string();
}

}  // namespace

// Sizes count UTF-16 units. A message of exactly 4000 comes back unchanged; one of 4001 gives its
// first 4000 and "…", or 3999 and "…" when the 4000th unit opens a surrogate pair.
QString ProblemSheet::shownPart(const QString& message) {
  if (message.size() <= kShownChars) return message;
  qsizetype end = kShownChars;
  // Never half a surrogate pair.
  if (message.at(end - 1).isHighSurrogate()) --end;
  return message.left(end) + QStringLiteral("…");
}

ProblemSheet::ProblemSheet(AppModel& model, const Problem& problem, QWidget* parent)
    : Sheet(14, parent), model_(model), problem_(problem) {
  setObjectName(QStringLiteral("problemSheet"));
  setWindowTitle(QStringLiteral("Something needs attention"));

  // Refers to the member, not the constructor's argument.
  const JSON& support = problem_.support;
  fallback_ = supportText(support, "clipboard").value_or(problem_.message);

  QVBoxLayout* column = body();

  auto* heading =
      new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                      QStringLiteral("Something needs attention"), TextStyle::title3, this);
  heading->setTextFont(themeFont(TextStyle::title3, QFont::DemiBold));
  heading->setColor(vekWarn);
  column->addWidget(heading);

  auto* message = new SelectableText(TextStyle::body, labelColor, this);
  message->setObjectName(QStringLiteral("problemMessage"));
  message->setText(shownPart(problem_.message));
  column->addWidget(message);
  if (problem_.message.size() > kShownChars) {
    auto* cut = new PlainLabel(
        fmt(QStringLiteral("Only the first %lld of %lld characters are shown. Copy details copies "
                           "the whole message."),
            {static_cast<qint64>(kShownChars), static_cast<qint64>(problem_.message.size())}),
        TextStyle::callout, secondaryColor, this);
    cut->setObjectName(QStringLiteral("problemMessageCut"));
    column->addWidget(cut->wrapped());
  }
  column->addWidget(new PlainLabel(QStringLiteral("Your photos are safe. Nothing was deleted."),
                                   TextStyle::body, secondaryColor, this));

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  int links = 0;
  const auto addButton = [&](const QString& text, const char* name) {
    // A long support name shortens its button rather than pushing the row past the sheet;
    // the other titles are short and stay whole.
    QPushButton* button = qstrcmp(name, "callButton") == 0 ? new ElidingButton(text, this)
                                                           : new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    // In a QDialog an auto-default button takes Return when it has the focus; with this off,
    // Return stays with OK.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
  };
  const auto addLink = [&](const char* key, const QString& text, const char* name) {
    const std::optional<QString> link = supportText(support, key);
    if (!link) return;
    QPushButton* button = addButton(text, name);
    // Counts the buttons really added. They must stay the first items of the row, since the split
    // below takes that many from its front.
    ++links;
    // The link is captured by value because the local ends with this call, long before a click.
    connect(button, &QPushButton::clicked, this, [this, link] { model_.open(link, fallback_); });
  };
  if (!support.isNull()) {
    const QString label = supportText(support, "label").value_or(QStringLiteral("Support"));
    addLink("call", fmt(QStringLiteral("Call %@"), {label}), "callButton");
    addLink("text", QStringLiteral("Text"), "textButton");
    addLink("email", QStringLiteral("Email"), "emailButton");
  }
  QPushButton* copy = addButton(QStringLiteral("Copy details"), "copyDetailsButton");
  connect(copy, &QPushButton::clicked, this,
          [this] { model_.services().setClipboardText(problem_.message); });
  row->addStretch(1);
  QPushButton* ok = addButton(QStringLiteral("OK"), "okButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // One row when it fits the sheet, else the links in a row of their own above the rest.
  const int available = kWidth - 2 * kPadding;
  // Without links there is nothing to move, so a wide row then stays whole.
  if (links > 0 && row->sizeHint().width() > available) {
    auto* linkRow = new QHBoxLayout();
    linkRow->setSpacing(8);
    for (int i = 0; i < links; ++i) {
      // Taking an item shifts the rest down, so index 0 is right each time: with two links, the
      // second pass finds the second link there and "Copy details" is left in front.
      QLayoutItem* item = row->takeAt(0);
      linkRow->addWidget(item->widget());
      // takeAt hands over the layout item, which must be deleted here; the button itself belongs
      // to the sheet and lives on.
      delete item;
    }
    linkRow->addStretch(1);
    footer()->addLayout(linkRow);
  }
  footer()->addLayout(row);
}
