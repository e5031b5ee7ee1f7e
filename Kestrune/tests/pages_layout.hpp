// Checks for the option pages' tests: a page as the main window shows it, readable at the
// window's size.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "core/app_model.hpp"
#include "window/content_view.hpp"

namespace {

// What a user could not read in full inside `root`: a label or button smaller than its text
// needs, or visible siblings drawn over each other.
QStringList layoutFaults(QWidget* root) {
  QStringList faults;
  const QList<QWidget*> widgets = root->findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    if (!w->isVisibleTo(root) || w->isWindow()) continue;
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
      const bool clipped = label->wordWrap()
                               ? label->heightForWidth(label->width()) > label->height()
                               : label->sizeHint().width() > label->width();
      if (clipped) faults << QStringLiteral("clipped label: ") + label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (button->sizeHint().width() > button->width() ||
          button->sizeHint().height() > button->height())
        faults << QStringLiteral("clipped button: ") + button->text();
    }
    QList<QWidget*> siblings;
    for (QObject* o : w->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      if (c && c->isVisibleTo(root) && !c->isWindow()) siblings << c;
    }
    for (qsizetype i = 0; i < siblings.size(); ++i)
      for (qsizetype j = i + 1; j < siblings.size(); ++j)
        if (siblings[i]->geometry().intersects(siblings[j]->geometry()))
          faults << QStringLiteral("overlap: %1 / %2")
                        .arg(siblings[i]->objectName() + siblings[i]->metaObject()->className(),
                             siblings[j]->objectName() + siblings[j]->metaObject()->className());
  }
  return faults;
}

// The page as the window shows it at 980 x 640; saved as <name>.png (and the whole page as
// <name>-page.png) when KESTRUNE_GRAB_DIR names a folder, for people to look at.
void checkWindowLayout(AppModel& model, Page page, const QString& name) {
  model.setPage(page);
  ContentView view(model, nullptr, ContentView::Presentations::none);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(980, 640);
  view.show();
  QTest::qWait(300);
  const QString dir = qEnvironmentVariable("KESTRUNE_GRAB_DIR");
  if (!dir.isEmpty()) {
    view.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    view.currentPage()->grab().save(dir + QLatin1Char('/') + name + QStringLiteral("-page.png"));
  }
  QVERIFY2(!view.detail()->horizontalScrollBar()->isVisible(), "the page is wider than its column");
  const QStringList faults = layoutFaults(view.currentPage());
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}


}  // namespace
