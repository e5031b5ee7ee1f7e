#pragma once
// Finding and clicking a page's widgets by object name, as the page tests do.
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <QtGlobal>

class QCheckBox;

// The child of `root` of type T named `name`. Stops the test program when there is none, so a
// renamed widget fails by name instead of crashing on a null pointer.
template <typename T>
T* child(QWidget* root, const QString& name) {
  T* w = root->findChild<T*>(name);
  if (!w) qFatal("no widget %s", qPrintable(name));
  return w;
}

// Clicks a check box on its box, as a user would (the widget may be far wider than its text).
void clickToggle(QCheckBox* box);

// Clicks the push button named `name` inside `root`.
void click(QWidget* root, const QString& name);

// Drops `urls` on `target` as a file manager would: the drag must be accepted first.
void drop(QWidget* target, const QList<QUrl>& urls);

// Whether the widget named `name` inside `root` is enabled.
bool enabled(QWidget* root, const QString& name);
