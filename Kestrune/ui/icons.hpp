// The one place where the symbol names the views use become pictures.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include "ui/theme.hpp"

// Known names are drawn as small glyphs in `color`; an unknown name gives a plain dot, never
// nothing.
namespace Icons {
QPixmap pixmap(const QString& name, const QColor& color, int size = 16);
QIcon get(const QString& name, const QColor& color = labelColor);
// True when `name` has a glyph of its own.
bool known(const QString& name);
}  // namespace Icons
