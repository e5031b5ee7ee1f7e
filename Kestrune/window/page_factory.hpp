// Builds the view of one sidebar page.
#pragma once

#include "core/page.hpp"

class AppModel;
class QWidget;

// A new, freshly initialised view for `page`, reading and driving `model`. The caller owns
// it (through `parent`). Every call builds a new view, so a page's own choices start from
// their initial values each time it is shown.
QWidget* makePage(Page page, AppModel& model, QWidget* parent = nullptr);
