/*
 * Sends synthetic mouse and drop events straight to widgets, most of them looked up by object
 * name.
 */
#include "support/widgets.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

void clickToggle(QCheckBox* box) {
  // Aims 6 pixels from the left at half height, because the default, the widget's centre, can lie
  // far from the box.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

void click(QWidget* root, const QString& name) {
  QTest::mouseClick(child<QPushButton>(root, name), Qt::LeftButton);
}

bool enabled(QWidget* root, const QString& name) { return child<QWidget>(root, name)->isEnabled(); }

void drop(QWidget* target, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // On refusal this returns at once, so no drop is sent.
  QVERIFY(enter.isAccepted());
  QDropEvent event(QPointF(400, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}
