// Small glyphs for the symbol names the views use. Each is drawn in a 16 x 16 box with
// the painter scaled to the wanted size, in one colour, so it follows the text it sits by.
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>

#include "ui/theme.hpp"

namespace {

using Glyph = std::function<void(QPainter&, const QColor&)>;

// Round caps extend a line by half its width beyond each end point, so glyph coordinates stay that
// far inside the 16-unit box.
QPen line(const QColor& c, double width = 1.5) {
  QPen pen(c, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Pen and brush stay on the painter until changed. A glyph that mixes outlines and solid parts
// must therefore call stroke() or fill() again at each switch, or the next shape is drawn in the
// previous style.
void stroke(QPainter& p, const QColor& c, double width = 1.5) {
  p.setPen(line(c, width));
  p.setBrush(Qt::NoBrush);
}

// Drops the pen as well, so a drawLine() after this shows nothing until a pen is set again.
void fill(QPainter& p, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
}

// A mark cut out of a filled shape: drawn in the clear colour.
void cutOut(QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Clear); }
// Has to follow each cutOut() before anything is painted in colour, since the clear mode would
// erase instead of paint.
void paintOver(QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_SourceOver); }

// Expects cutOut() to be in force. Clear mode erases whatever the source colour is, so black only
// stands for "opaque here" and never shows.
void checkMark(QPainter& p, const QPointF& a, const QPointF& b, const QPointF& c, double w) {
  QPainterPath path(a);
  path.lineTo(b);
  path.lineTo(c);
  p.setPen(line(Qt::black, w));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// Also meant for clear mode. The dot's radius is 0.6 of the bar's width, so a bar 1.7 wide gets a
// dot about 2 across, slightly wider than the bar.
void exclamation(QPainter& p, double x, double top, double bottom, double dotY, double w) {
  p.setPen(line(Qt::black, w));
  p.drawLine(QPointF(x, top), QPointF(x, bottom));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(x, dotY), w * 0.6, w * 0.6);
}

QPainterPath triangle() {
  QPainterPath path;
  path.moveTo(8, 1.5);
  path.lineTo(15, 14.5);
  path.lineTo(1, 14.5);
  path.closeSubpath();
  return path;
}

QPainterPath octagon() {
  QPainterPath path;
  for (int i = 0; i < 8; ++i) {
    // Starting at 22.5 degrees puts corners on both sides of each axis, so the top, bottom, left
    // and right edges lie flat instead of ending in points.
    const double a = qDegreesToRadians(22.5 + 45.0 * i);
    const QPointF pt(8 + 7 * std::cos(a), 8 + 7 * std::sin(a));
    if (i == 0)
      path.moveTo(pt);
    else
      path.lineTo(pt);
  }
  path.closeSubpath();
  return path;
}

// Runs clockwise from the top centre to the tip at (8, 15) and back. The left half mirrors the
// right about x = 8 (12.5 becomes 3.5, 10 becomes 6), so a change to one side needs its
// counterpart on the other.
QPainterPath shield() {
  QPainterPath path;
  path.moveTo(8, 1);
  path.cubicTo(10, 2.5, 12.5, 3, 14, 3);
  path.cubicTo(14, 9, 12, 13, 8, 15);
  path.cubicTo(4, 13, 2, 9, 2, 3);
  path.cubicTo(3.5, 3, 6, 2.5, 8, 1);
  path.closeSubpath();
  return path;
}

QPainterPath seal() {
  QPainterPath path;
  const int points = 12;
  for (int i = 0; i < points * 2; ++i) {
    // 24 corners, 15 degrees apart, alternate between radius 7.0 and 5.9, which gives 12 shallow
    // points.
    const double a = M_PI * i / points;
    const double r = (i % 2 == 0) ? 7.0 : 5.9;
    const QPointF pt(8 + r * std::cos(a), 8 + r * std::sin(a));
    if (i == 0)
      path.moveTo(pt);
    else
      path.lineTo(pt);
  }
  path.closeSubpath();
  return path;
}

// The top left corner is cut at 45 degrees, using 0.35 of the width on both axes. For a width of
// 10 the cut runs from 3.5 units right of the corner to 3.5 units below it.
QPainterPath sdCard(double x, double y, double w, double h) {
  QPainterPath path;
  path.moveTo(x + w * 0.35, y);
  path.lineTo(x + w, y);
  path.lineTo(x + w, y + h);
  path.lineTo(x, y + h);
  path.lineTo(x, y + w * 0.35);
  path.closeSubpath();
  return path;
}

// Ends in fill() state, so a caller that adds lines must call stroke() first.
void driveBody(QPainter& p, const QColor& c) {
  stroke(p, c, 1.3);
  p.drawRoundedRect(QRectF(1.5, 5, 13, 7), 2, 2);
  fill(p, c);
  p.drawEllipse(QPointF(12, 8.5), 0.9, 0.9);
}

// Goes on top of a finished glyph. It first clears a disc of radius 4.5, then paints one of 3.7,
// which leaves a transparent ring 0.8 wide that separates the badge from what lies beneath, and
// last cuts the tick out of the badge.
void badgeCheck(QPainter& p, const QColor& c) {
  cutOut(p);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
  paintOver(p);
  fill(p, c);
  p.drawEllipse(QPointF(12, 12), 3.7, 3.7);
  cutOut(p);
  checkMark(p, {10.3, 12}, {11.6, 13.3}, {13.8, 10.7}, 1.1);
  paintOver(p);
}

// The table is built on the first call and shared from then on. Each entry starts on a painter
// already scaled to 16 units. The y axis points down, so angles passed through cos and sin grow
// clockwise on screen.
const QHash<QString, Glyph>& glyphs() {
  static const QHash<QString, Glyph> table = {
      {QStringLiteral("gauge.with.dots.needle.33percent"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.4);
         p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
         fill(p, c);
         for (int i = 0; i < 5; ++i) {
           // The dots sit at 150, 210, 270, 330 and 390 degrees: from lower left over the top
           // (270) to lower right, with the gap of the dial at the bottom.
           const double a = qDegreesToRadians(150.0 + 60.0 * i);
           p.drawEllipse(QPointF(8 + 4.3 * std::cos(a), 8 + 4.3 * std::sin(a)), 0.8, 0.8);
         }
         stroke(p, c, 1.5);
         p.drawLine(QPointF(8, 8), QPointF(5.2, 5.6));
         fill(p, c);
         p.drawEllipse(QPointF(8, 8), 1.3, 1.3);
       }},
      {QStringLiteral("stethoscope"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.4);
         QPainterPath tube(QPointF(3, 1.5));
         tube.lineTo(3, 5.5);
         tube.cubicTo(3, 9, 8, 9, 8, 5.5);
         tube.lineTo(8, 1.5);
         p.drawPath(tube);
         // Begins at the lowest part of the U-shaped tube, which dips to about y = 8.1, and ends
         // at (12, 9.5), where the circle of radius 2 around (12, 7.5) begins.
         QPainterPath stem(QPointF(5.5, 8.2));
         stem.lineTo(5.5, 11);
         stem.cubicTo(5.5, 15, 12, 15, 12, 11);
         stem.lineTo(12, 9.5);
         p.drawPath(stem);
         p.drawEllipse(QPointF(12, 7.5), 2, 2);
       }},
      {QStringLiteral("photo.on.rectangle.angled"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.2);
         // The tilt is for the rear frame only; restore() puts the front frame and the picture in
         // it back on straight axes.
         p.save();
         p.translate(8, 8);
         p.rotate(-10);
         p.drawRoundedRect(QRectF(-6.5, -5.5, 11, 9), 1.5, 1.5);
         p.restore();
         p.drawRoundedRect(QRectF(3.5, 4.5, 11, 9), 1.5, 1.5);
         fill(p, c);
         QPainterPath hill(QPointF(4.5, 12.5));
         hill.lineTo(8, 8.5);
         hill.lineTo(10.5, 11);
         hill.lineTo(11.8, 9.8);
         hill.lineTo(13.5, 12.5);
         hill.closeSubpath();
         p.drawPath(hill);
         p.drawEllipse(QPointF(11.8, 7), 1, 1);
       }},
      {QStringLiteral("sdcard"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.3);
         p.drawPath(sdCard(3, 1.5, 10, 13));
         // The first contact starts at x = 6.5, just where the card's cut corner meets its top
         // edge.
         for (double x : {6.5, 8.7, 10.9}) p.drawLine(QPointF(x, 3.5), QPointF(x, 5.5));
       }},
      {QStringLiteral("books.vertical"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.2);
         p.drawRect(QRectF(1.5, 2.5, 3.5, 11.5));
         p.drawRect(QRectF(5, 2.5, 3.5, 11.5));
         p.save();
         // The origin moves to the shelf line at y = 14, so the book turns about its foot. A
         // negative angle turns anticlockwise, leaning its top towards the two upright books.
         p.translate(11.5, 14);
         p.rotate(-15);
         p.drawRect(QRectF(-1.5, -11.5, 3.5, 11.5));
         p.restore();
         p.drawLine(QPointF(1.5, 5), QPointF(8.5, 5));
       }},
      {QStringLiteral("book.closed"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.3);
         p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
         p.drawLine(QPointF(5.5, 1.5), QPointF(5.5, 14.5));
       }},
      {QStringLiteral("gearshape"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.3);
         QPainterPath gear;
         const int teeth = 8;
         for (int i = 0; i < teeth * 4; ++i) {
           const double a = 2 * M_PI * i / (teeth * 4);
           // Each tooth takes four corners 11.25 degrees apart, two at radius 7.0 and two at 5.4,
           // so 8 teeth need 32 corners.
           const double r = (i % 4 < 2) ? 7.0 : 5.4;
           const QPointF pt(8 + r * std::cos(a), 8 + r * std::sin(a));
           if (i == 0)
             gear.moveTo(pt);
           else
             gear.lineTo(pt);
         }
         gear.closeSubpath();
         p.drawPath(gear);
         p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
       }},
      {QStringLiteral("list.bullet.rectangle"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.2);
         p.drawRoundedRect(QRectF(1, 2, 14, 12), 2, 2);
         for (double y : {5.5, 8.0, 10.5}) {
           // Bullet and line need opposite painter settings, hence the switch twice in each row.
           fill(p, c);
           p.drawEllipse(QPointF(4.5, y), 0.8, 0.8);
           stroke(p, c, 1.2);
           p.drawLine(QPointF(6.5, y), QPointF(12, y));
         }
       }},
      {QStringLiteral("scope"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.4);
         p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
         // The four hairs cross the ring at radius 5.5 but stop 3 units from the centre, leaving
         // room for the dot.
         p.drawLine(QPointF(8, 0.8), QPointF(8, 5));
         p.drawLine(QPointF(8, 11), QPointF(8, 15.2));
         p.drawLine(QPointF(0.8, 8), QPointF(5, 8));
         p.drawLine(QPointF(11, 8), QPointF(15.2, 8));
         fill(p, c);
         p.drawEllipse(QPointF(8, 8), 0.9, 0.9);
       }},
      {QStringLiteral("exclamationmark.triangle.fill"),
       [](QPainter& p, const QColor& c) {
         fill(p, c);
         // Must follow fill(), which removes the pen. The outline in the same colour rounds the
         // sharp corners and widens the shape by 0.75 on each side.
         p.setPen(line(c, 1.5));
         p.drawPath(triangle());
         cutOut(p);
         // Sits lower than in the round glyphs, where the triangle is wide enough to hold the
         // mark.
         exclamation(p, 8, 5.8, 9.8, 12.2, 1.6);
         paintOver(p);
       }},
      {QStringLiteral("exclamationmark.circle.fill"),
       [](QPainter& p, const QColor& c) {
         fill(p, c);
         p.drawEllipse(QPointF(8, 8), 7, 7);
         cutOut(p);
         exclamation(p, 8, 4, 8.8, 11.6, 1.7);
         paintOver(p);
       }},
      {QStringLiteral("exclamationmark.octagon.fill"),
       [](QPainter& p, const QColor& c) {
         fill(p, c);
         p.drawPath(octagon());
         cutOut(p);
         exclamation(p, 8, 4, 8.8, 11.6, 1.7);
         paintOver(p);
       }},
      {QStringLiteral("exclamationmark.shield.fill"),
       [](QPainter& p, const QColor& c) {
         fill(p, c);
         p.drawPath(shield());
         cutOut(p);
         exclamation(p, 8, 4.5, 8.8, 11.5, 1.6);
         paintOver(p);
       }},
      {QStringLiteral("checkmark.shield.fill"),
       [](QPainter& p, const QColor& c) {
         fill(p, c);
         p.drawPath(shield());
         // The shape must be painted before this: clearing removes only what is already there.
         cutOut(p);
         checkMark(p, {5, 8}, {7.2, 10.3}, {11, 5.8}, 1.7);
         paintOver(p);
       }},
      {QStringLiteral("checkmark.circle.fill"),
       [](QPainter& p, const QColor& c) {
         fill(p, c);
         p.drawEllipse(QPointF(8, 8), 7, 7);
         cutOut(p);
         checkMark(p, {4.8, 8.2}, {7, 10.5}, {11.3, 5.6}, 1.7);
         paintOver(p);
       }},
      {QStringLiteral("checkmark.seal.fill"),
       [](QPainter& p, const QColor& c) {
         fill(p, c);
         p.drawPath(seal());
         cutOut(p);
         checkMark(p, {5, 8.2}, {7.1, 10.3}, {11, 5.8}, 1.6);
         paintOver(p);
       }},
      {QStringLiteral("checkmark.seal"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.2);
         p.drawPath(seal());
         // Changes only the pen; the brush is still off from stroke(), so the open tick is not
         // filled in as a triangle.
         p.setPen(line(c, 1.4));
         QPainterPath mark(QPointF(5.2, 8.2));
         mark.lineTo(7.1, 10.1);
         mark.lineTo(10.8, 6);
         p.drawPath(mark);
       }},
      {QStringLiteral("info.circle.fill"),
       [](QPainter& p, const QColor& c) {
         fill(p, c);
         p.drawEllipse(QPointF(8, 8), 7, 7);
         cutOut(p);
         // The round caps add 0.85 at both ends of the stem, which therefore begins at about y =
         // 6.35, clear of the dot that ends at 5.65.
         p.setPen(line(Qt::black, 1.7));
         p.drawLine(QPointF(8, 7.2), QPointF(8, 11.8));
         p.setPen(Qt::NoPen);
         p.setBrush(Qt::black);
         p.drawEllipse(QPointF(8, 4.6), 1.05, 1.05);
         paintOver(p);
       }},
      {QStringLiteral("slider.horizontal.3"),
       [](QPainter& p, const QColor& c) {
         const double ys[] = {3.5, 8, 12.5};
         const double knobs[] = {10.5, 5, 9};
         // Both arrays are read by the same index. The knob comes after its line so that it covers
         // it.
         for (int i = 0; i < 3; ++i) {
           stroke(p, c, 1.3);
           p.drawLine(QPointF(1.5, ys[i]), QPointF(14.5, ys[i]));
           fill(p, c);
           p.drawEllipse(QPointF(knobs[i], ys[i]), 1.9, 1.9);
         }
       }},
      {QStringLiteral("checklist"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.3);
         for (double y : {4.0, 8.0, 12.0}) {
           QPainterPath mark(QPointF(1.5, y));
           mark.lineTo(2.8, y + 1.3);
           mark.lineTo(5, y - 1.3);
           p.drawPath(mark);
           p.drawLine(QPointF(7, y), QPointF(14.5, y));
         }
       }},
      {QStringLiteral("flag.checkered"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.3);
         p.drawLine(QPointF(3, 1.5), QPointF(3, 15));
         p.drawRect(QRectF(3, 2, 10.5, 7));
         fill(p, c);
         // Squares of 3.5 divide the 10.5 by 7 flag into three columns and two rows. An even sum
         // of row and column fills both upper corners and the lower middle.
         for (int row = 0; row < 2; ++row)
           for (int col = 0; col < 3; ++col)
             if ((row + col) % 2 == 0) p.drawRect(QRectF(3 + col * 3.5, 2 + row * 3.5, 3.5, 3.5));
       }},
      {QStringLiteral("externaldrive.badge.checkmark"),
       [](QPainter& p, const QColor& c) {
         driveBody(p, c);
         // Has to come after the drive, part of which it clears. The drive's light reaches at most
         // 4.4 from the badge's centre, inside the cleared radius of 4.5, so it disappears here.
         badgeCheck(p, c);
       }},
      {QStringLiteral("internaldrive"),
       [](QPainter& p, const QColor& c) {
         driveBody(p, c);
         // driveBody() left the pen off; without this the line would not show.
         stroke(p, c, 1.1);
         p.drawLine(QPointF(3.5, 8.5), QPointF(8.5, 8.5));
       }},
      {QStringLiteral("eye"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.3);
         QPainterPath eye(QPointF(1, 8));
         // A quadratic curve goes only halfway to its control point, so the lids reach y = 4.25
         // and 11.75, not 0.5 and 15.5.
         eye.quadTo(8, 0.5, 15, 8);
         eye.quadTo(8, 15.5, 1, 8);
         p.drawPath(eye);
         fill(p, c);
         p.drawEllipse(QPointF(8, 8), 2.4, 2.4);
       }},
      {QStringLiteral("arrow.triangle.2.circlepath"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.4);
         // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. The arcs
         // cover 20 to 170 and 200 to 350 degrees, leaving two gaps of 30.
         p.drawArc(QRectF(2, 2, 12, 12), 20 * 16, 150 * 16);
         p.drawArc(QRectF(2, 2, 12, 12), 200 * 16, 150 * 16);
         fill(p, c);
         QPainterPath a;
         a.moveTo(15.2, 4.8);
         a.lineTo(13.6, 9);
         a.lineTo(10.6, 6);
         a.closeSubpath();
         p.drawPath(a);
         // The first arrowhead turned half a circle about the centre: each coordinate is 16 minus
         // the other's, as 15.2 becomes 0.8.
         QPainterPath b;
         b.moveTo(0.8, 11.2);
         b.lineTo(2.4, 7);
         b.lineTo(5.4, 10);
         b.closeSubpath();
         p.drawPath(b);
       }},
      {QStringLiteral("camera.aperture"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.2);
         p.drawEllipse(QPointF(8, 8), 7, 7);
         // Each line runs from the ring to a point 75 degrees further round at radius 2.8, so the
         // six lines slant past the centre and leave an opening there.
         for (int i = 0; i < 6; ++i) {
           const double a = qDegreesToRadians(60.0 * i);
           const double b = qDegreesToRadians(60.0 * i + 75.0);
           p.drawLine(QPointF(8 + 7 * std::cos(a), 8 + 7 * std::sin(a)),
                      QPointF(8 + 2.8 * std::cos(b), 8 + 2.8 * std::sin(b)));
         }
       }},
      {QStringLiteral("tray.and.arrow.down"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.3);
         QPainterPath tray(QPointF(1.5, 9.5));
         tray.lineTo(1.5, 14.5);
         tray.lineTo(14.5, 14.5);
         tray.lineTo(14.5, 9.5);
         p.drawPath(tray);
         p.drawLine(QPointF(8, 1.5), QPointF(8, 10));
         // The head's point is the shaft's end at (8, 10), just below the tray's rim at 9.5.
         QPainterPath head(QPointF(5, 7));
         head.lineTo(8, 10);
         head.lineTo(11, 7);
         p.drawPath(head);
       }},
      {QStringLiteral("person.crop.circle.badge.questionmark"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.2);
         p.drawEllipse(QPointF(7, 8), 6, 6);
         fill(p, c);
         p.drawEllipse(QPointF(7, 6.3), 2.1, 2.1);
         QPainterPath body(QPointF(3, 12.2));
         body.quadTo(7, 7.8, 11, 12.2);
         body.quadTo(7, 14.8, 3, 12.2);
         p.drawPath(body);
         // Same layering as badgeCheck(): a cleared disc of radius 4 under a painted one of 3.3
         // leaves a gap of 0.7 between person and badge.
         cutOut(p);
         p.setPen(Qt::NoPen);
         p.setBrush(Qt::black);
         p.drawEllipse(QPointF(12.3, 12.3), 4, 4);
         paintOver(p);
         fill(p, c);
         p.drawEllipse(QPointF(12.3, 12.3), 3.3, 3.3);
         cutOut(p);
         QFont f;
         // The size is in the glyph's own units, since the painter's scale applies to text too: a
         // 64-pixel icon gets a mark 20 pixels high.
         f.setPixelSize(5);
         f.setBold(true);
         p.setFont(f);
         // Text is drawn with the pen, which fill() had switched off.
         p.setPen(Qt::black);
         p.drawText(QRectF(9, 9, 6.6, 6.6), Qt::AlignCenter, QStringLiteral("?"));
         paintOver(p);
       }},
      {QStringLiteral("folder"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.3);
         QPainterPath path(QPointF(1.5, 13.5));
         path.lineTo(1.5, 3);
         path.lineTo(6, 3);
         path.lineTo(7.5, 4.8);
         path.lineTo(14.5, 4.8);
         path.lineTo(14.5, 13.5);
         path.closeSubpath();
         p.drawPath(path);
         p.drawLine(QPointF(1.5, 6.8), QPointF(14.5, 6.8));
       }},
      {QStringLiteral("lightbulb"),
       [](QPainter& p, const QColor& c) {
         stroke(p, c, 1.3);
         QPainterPath bulb(QPointF(6, 11));
         // The curves mirror each other about x = 8, from the neck's left edge at x = 6 to its
         // right edge at x = 10; the two lines below form the base.
         bulb.cubicTo(6, 9, 3.2, 8, 3.2, 5.5);
         bulb.cubicTo(3.2, 2.8, 5.5, 1, 8, 1);
         bulb.cubicTo(10.5, 1, 12.8, 2.8, 12.8, 5.5);
         bulb.cubicTo(12.8, 8, 10, 9, 10, 11);
         bulb.closeSubpath();
         p.drawPath(bulb);
         p.drawLine(QPointF(6.3, 13), QPointF(9.7, 13));
         p.drawLine(QPointF(6.8, 15), QPointF(9.2, 15));
       }},
  };
  return table;
}

}  // namespace

namespace Icons {

// Tells a drawn glyph from the fallback: pixmap() returns a plain dot for names that fail this
// test. The match is exact, including case.
bool known(const QString& name) { return glyphs().contains(name); }

QPixmap pixmap(const QString& name, const QColor& color, int size) {
  // Zero or a negative size becomes one pixel, because QPainter cannot paint on an empty pixmap.
  size = std::max(1, size);
  QPixmap pm(size, size);
  // A new QPixmap holds undefined pixels. Starting transparent also lets the cut-out marks show
  // the background.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Maps the 16-unit box onto the pixmap: at size 32 the factor is 2, and a pen of 1.5 comes out 3
  // pixels wide.
  p.scale(size / 16.0, size / 16.0);
  auto it = glyphs().constFind(name);
  if (it != glyphs().constEnd()) {
    (*it)(p, color);
  } else {
    // An unknown name still gives a visible mark, a centred dot 7 units across, rather than an
    // empty icon.
    fill(p, color);
    p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
  }
  return pm;
}

QIcon get(const QString& name, const QColor& color) {
  QIcon icon;
  // Each size is drawn afresh rather than scaled from one bitmap, so edges stay sharp. The colour
  // is fixed in the pixmaps; a new text colour needs a new icon.
  for (int size : {16, 22, 32, 64}) icon.addPixmap(pixmap(name, color, size));
  return icon;
}

}  // namespace Icons
