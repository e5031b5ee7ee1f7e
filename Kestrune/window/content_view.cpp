/*
 * Builds the content of the main window and keeps it in line with the model. Input such as a
 * picked row, a closed sheet or dropped files is passed to the model or the inbox, and the model's
 * changed signal leads back to sync(), which updates the sidebar, busy bar, page, sheets and
 * shade. The pointers to the sheets and the alert also tell who closed them. Code here that closes
 * one clears its pointer first, so the finished handler returns early; when the pointer still
 * matches, the user closed it and the handler writes the answer to the model.
 */
#include "window/content_view.hpp"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "core/brand.hpp"
#include "ui/confirm_box.hpp"
#include "ui/icons.hpp"
#include "ui/sheet.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "window/busy_bar.hpp"
#include "window/file_inbox.hpp"
#include "window/files_sheet.hpp"
#include "window/page_factory.hpp"
#include "window/problem_sheet.hpp"

namespace {

// The sidebar column: its natural width is 210, never less than 190.
class SidebarColumn : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {210, QWidget::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {190, QWidget::minimumSizeHint().height()}; }
};

// The sidebar's rows are added in the order of Page::allCases(), so a page's index there is its
// row. A page not in the list falls back to row 0.
int rowOf(Page page) {
  const std::vector<Page> pages = Page::allCases();
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i] == page) return static_cast<int>(i);
  return 0;
}

// Sets both roles because an auto-filled background is painted with the widget's own background
// role, which is Window for some widgets and Base for others.
void fillBackground(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, color);
  p.setColor(QPalette::Base, color);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

// sync() runs last because it uses the sidebar, the busy bar, the page stack and the shade, which
// must all exist by then.
ContentView::ContentView(AppModel& model, QWidget* parent, Presentations presentations)
    : QWidget(parent), model_(model), presentations_(presentations) {
  setObjectName(QStringLiteral("contentView"));
  setAcceptDrops(true);

  // ---- Sidebar ----
  auto* sidebarColumn = new SidebarColumn(this);
  sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
  fillBackground(sidebarColumn, sidebarFill);
  auto* sideStack = new QVBoxLayout(sidebarColumn);
  sideStack->setContentsMargins(0, 0, 0, 0);
  sideStack->setSpacing(0);

  sidebar_ = new QListWidget(sidebarColumn);
  sidebar_->setObjectName(QStringLiteral("sidebar"));
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setIconSize(QSize(16, 16));
  sidebar_->setSpacing(1);
  sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
  sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // HexArgb keeps the alpha of the label colour, which a plain name() would drop.
  sidebar_->setStyleSheet(
      QStringLiteral("QListWidget { background: transparent; padding: 8px 6px; outline: 0; }"
                     "QListWidget::item { padding: 5px 6px; border-radius: 5px; color: %1; }"
                     "QListWidget::item:selected { background: %2; color: %3; }")
          .arg(labelColor.name(QColor::HexArgb), vekBrass.name(), onAccentColor.name()));
  for (const Page& page : Page::allCases()) {
    QIcon icon;
    for (int size : {16, 32}) {
      icon.addPixmap(Icons::pixmap(page.systemImage(), vekBrass, size), QIcon::Normal);
      // A selected row is filled with vekBrass, on which the brass icon would disappear, so the
      // Selected mode gets the same colour as the selected text.
      icon.addPixmap(Icons::pixmap(page.systemImage(), onAccentColor, size), QIcon::Selected);
    }
    // Constructing the item with the list as parent appends it. The rows therefore follow
    // allCases(), as rowOf() and the row handler below expect.
    new QListWidgetItem(icon, page.title(), sidebar_);
  }
  sideStack->addWidget(sidebar_, 1);

  auto* footer = new QWidget(sidebarColumn);
  auto* footerStack = new QVBoxLayout(footer);
  footerStack->setContentsMargins(12, 12, 12, 12);
  footerStack->setSpacing(2);
  auto* brand = new PlainLabel(Brand::brand(), footer);
  brand->setObjectName(QStringLiteral("brandLine"));
  brand->setFont(themeFont(TextStyle::caption, QFont::DemiBold));
  setTextColor(brand, vekBrass);
  auto* version = new PlainLabel(QStringLiteral("v") + Brand::version(), TextStyle::caption2,
                                 secondaryColor, footer);
  version->setObjectName(QStringLiteral("versionLine"));
  footerStack->addWidget(brand);
  footerStack->addWidget(version);
  sideStack->addWidget(footer);

  connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
    const std::vector<Page> pages = Page::allCases();
    // The row is -1 when no item is current; the model then keeps its page.
    if (row >= 0 && row < static_cast<int>(pages.size())) model_.setPage(pages[row]);
  });
  // An emptied selection is put back on the model's page; the page itself stays.
  connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
    // With SingleSelection, a Ctrl+click on the selected row can leave nothing selected.
    if (sidebar_->selectedItems().isEmpty()) {
      const QSignalBlocker block(sidebar_);
      // The current row is often already this one and only its highlight is gone, so the command
      // asks for the selection too. Just the list's own signals are blocked; its selection model
      // still tells the view to repaint.
      sidebar_->setCurrentRow(rowOf(model_.page()), QItemSelectionModel::ClearAndSelect);
    }
  });

  // ---- Detail column ----
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("detail"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // The column follows the viewport's width. As the horizontal bar is off, a page with a larger
  // minimum width would be cut off at the side with no bar to reach the rest.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  fillBackground(scroll_->viewport(), vekCream);
  auto* column = new QWidget();
  column->setObjectName(QStringLiteral("detailStack"));
  fillBackground(column, vekCream);
  stack_ = new QVBoxLayout(column);
  stack_->setContentsMargins(22, 22, 22, 22);
  stack_->setSpacing(14);
  busyBar_ = new BusyBar(std::nullopt, column);
  stack_->addWidget(busyBar_);
  // Takes up the spare height, so that a short page stays at the top instead of being stretched.
  stack_->addStretch(1);
  // The scroll area takes ownership of the column, which was made without a parent. The column's
  // layout has to be set before this call.
  scroll_->setWidget(column);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("split"));
  // Dragging the handle stops at the sidebar's minimum of 190 instead of folding it away.
  split->setChildrenCollapsible(false);
  split->setHandleWidth(1);
  split->addWidget(sidebarColumn);
  split->addWidget(scroll_);
  // Extra width goes to the detail column: in a window made 200 wider, the sidebar keeps its
  // width.
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(split);

  // Over the whole view while a sheet or the card alert is open.
  shade_ = new Shade(this);
  // The inbox connects to the model's changed signal before this view does, but it answers through
  // a zero timer, so sync() has already put up any sheet when the inbox looks for open ones.
  inbox_ = new FileInbox(model_, this, this);

  connect(&model_, &AppModel::changed, this, &ContentView::sync);
  sync();
}

bool ContentView::sheetOpen() const { return problemSheet_ || filesSheet_ || cardAlert_; }

// The finished handlers call this after clearing their pointer, so that the sheet just closed no
// longer counts as open.
void ContentView::syncShade() {
  const bool open = sheetOpen();
  if (open == shade_->isVisible()) return;
  if (open) {
    shade_->cover();
  } else {
    shade_->hide();
  }
}

// Looked up on each call, as the view's window can change with its parent. The inbox searches the
// same window for open dialogs, so it finds the ones attached here.
QWidget* ContentView::host() { return window(); }

ProblemSheet* ContentView::problemSheet() const { return problemSheet_; }
FilesSheet* ContentView::filesSheet() const { return filesSheet_; }
QMessageBox* ContentView::cardAlert() const { return cardAlert_; }

// Runs on every change of the model, so the steps compare before they act: a page, sheet or alert
// that already fits is kept, not rebuilt.
void ContentView::sync() {
  {
    // Without the block, a row set from the model would come back through currentRowChanged as if
    // the user had picked it.
    const QSignalBlocker block(sidebar_);
    const int row = rowOf(model_.page());
    if (sidebar_->currentRow() != row || sidebar_->selectedItems().isEmpty())
      sidebar_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
  }
  busyBar_->setVisible(model_.busy());
  busyBar_->setProgress(model_.progress());
  syncPage();
  if (presentations_ == Presentations::none) return;
  syncFilesSheet();
  syncProblemSheet();
  syncCardAlert();
  syncShade();
}

void ContentView::syncPage() {
  // page_ is null before the first page and after a page was destroyed elsewhere; either way a new
  // one is built even if the model's page is the same.
  if (shownPage_ && *shownPage_ == model_.page() && page_) return;
  // The old page may be the one whose button changed the page, still inside its handler:
  // let it go once control is back in the event loop.
  if (page_) {
    // This only takes the page out of the layout. It is still a child of the column, so it is
    // hidden until its deletion.
    stack_->removeWidget(page_);
    page_->hide();
    page_->deleteLater();
  }
  shownPage_ = model_.page();
  QWidget* column = scroll_->widget();
  page_ = makePage(model_.page(), model_, column);
  page_->setObjectName(QStringLiteral("page"));
  // With the busy bar at index 0, the page goes in at 1 and the stretch moves to 2.
  stack_->insertWidget(stack_->indexOf(busyBar_) + 1, page_);
  page_->show();
  // A new page starts at its top, not where the last one was scrolled to.
  scroll_->verticalScrollBar()->setValue(0);
}

// Pending files or a result are each enough to keep the sheet, so a single one can serve from the
// plan to the report.
void ContentView::syncFilesSheet() {
  const bool wanted = !model_.pendingFiles().isEmpty() || !model_.fileResult().isNull();
  if (wanted && !filesSheet_) {
    auto* sheet = new FilesSheet(model_, host());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    filesSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
      // Closed by the user (Done, Cancel, Escape): nothing pending, no result.
      if (filesSheet_ != sheet) return;
      filesSheet_ = nullptr;
      syncShade();
      model_.setPendingFiles({});
      model_.setFileResult(JSON());
    });
    // Unlike exec(), show() returns at once; the user's answer arrives later through finished.
    sheet->show();
    takeFocus(sheet);
  } else if (!wanted && filesSheet_) {
    FilesSheet* sheet = filesSheet_;
    // Cleared before close(), which emits finished straight away. The handler would otherwise take
    // this for the user's doing and reset the model's files and result.
    filesSheet_ = nullptr;
    sheet->close();
  }
}

// Sheets are matched by the problem's id. When problem A gives way to B, the first step closes A's
// sheet and the second opens B's in the same call.
void ContentView::syncProblemSheet() {
  const std::optional<Problem>& problem = model_.problem();
  if (problemSheet_ && (!problem || problemSheet_->problem().id != problem->id)) {
    ProblemSheet* old = problemSheet_;
    problemSheet_ = nullptr;
    old->close();
  }
  if (problem && !problemSheet_) {
    auto* sheet = new ProblemSheet(model_, *problem, host());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    problemSheet_ = sheet;
    const QUuid id = problem->id;
    connect(sheet, &QDialog::finished, this, [this, sheet, id] {
      if (problemSheet_ != sheet) return;
      problemSheet_ = nullptr;
      syncShade();
      // Only the problem this sheet showed is cleared; one with another id stays in the model.
      if (model_.problem() && model_.problem()->id == id) model_.setProblem(std::nullopt);
    });
    sheet->show();
    takeFocus(sheet);
  }
}

void ContentView::syncCardAlert() {
  const std::optional<QString>& card = model_.insertedCard();
  if (!card) {
    if (cardAlert_) {
      QMessageBox* old = cardAlert_;
      cardAlert_ = nullptr;
      old->close();
    }
    return;
  }
  // The volume's name: the last component of its path ("/" stays "/").
  const QString clean = QDir::cleanPath(*card);
  // cleanPath() has removed a trailing slash, with which fileName() would be empty: "/media/CARD/"
  // gives "CARD".
  const QString last = QFileInfo(clean).fileName();
  const QString message = QStringLiteral("Import the photos on ") +
                          (last.isEmpty() ? clean : last) + QStringLiteral("?");
  if (cardAlert_) {
    // Another card while the alert is open changes the question in place instead of stacking a
    // second alert.
    cardAlert_->setMessage(message);
    return;
  }
  auto* alert =
      new ConfirmBox(QStringLiteral("cardAlert"), QStringLiteral("Camera card inserted"), host());
  alert->setIcon(QMessageBox::Question);
  alert->setMessage(message);
  QPushButton* import =
      alert->addConfirm(QStringLiteral("Import…"), QStringLiteral("importButton"));
  alert->addCancel(QStringLiteral("notNowButton"), QStringLiteral("Not now"));
  cardAlert_ = alert;
  connect(alert, &QDialog::finished, this, [this, alert, import] {
    if (cardAlert_ != alert) return;
    cardAlert_ = nullptr;
    syncShade();
    // Any other way out, such as "Not now" or Escape, skips this and only clears the inserted
    // card.
    if (alert->clickedButton() == import) {
      // The page opens on the card asked about, not on whichever card it lists first.
      model_.setCardToChoose(model_.insertedCard());
      model_.setPage(Page::card);
    }
    // Comes after setCardToChoose(), which is given the value cleared here.
    model_.setInsertedCard(std::nullopt);
  });
  // Under the view's own shade, as the sheets are.
  alert->show();
  takeFocus(alert);
}

// Files dropped while a sheet is open are taken too: the inbox offers them once it closes.
void ContentView::dragEnterEvent(QDragEnterEvent* event) {
  // Any URLs are accepted while dragging, web links too; dropEvent() sorts out the local files.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ContentView::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ContentView::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  event->acceptProposedAction();
  QList<QUrl> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.append(url);
  // A drop of web links alone leaves the list empty, which offer() ignores.
  inbox_->offer(files, FileInbox::From::drop);
}
