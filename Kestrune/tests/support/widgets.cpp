/*
 * Sends left clicks to widgets through QTest; a name that is not found aborts inside child().
 */
#include "support/widgets.hpp"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

void clickToggle(QCheckBox* box) {
  // A check box reacts only on its box and text, so the centre of a wide one could miss.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

void click(QWidget* root, const QString& name) {
  QTest::mouseClick(child<QPushButton>(root, name), Qt::LeftButton);
}

bool enabled(QWidget* root, const QString& name) { return child<QWidget>(root, name)->isEnabled(); }
