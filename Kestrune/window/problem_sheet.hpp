// The sheet that shows a failed action's message and the support contact's links.
#pragma once

#include "core/problem.hpp"
#include "ui/sheet.hpp"

class AppModel;

// "Something needs attention", the message (verbatim, selectable, wrapping inside long words;
// a message longer than kShownChars is shown cut, with "…" and a line saying so), "Your
// photos are safe. Nothing was deleted.", then, always in view below it, a row: the support buttons (only when the problem carries a
// support object, each only when its link text exists: "Call <label or Support>", "Text",
// "Email"), "Copy details", and "OK" (Return). 520 wide; when the support buttons leave
// no room for the rest, they stand in a row of their own above it.
//
// The support buttons open their link through AppModel::open with the support object's
// "clipboard" text as the fallback (the message when there is none); "Copy details" puts
// the message alone on the clipboard. Neither closes the sheet. "OK" accepts it; whoever
// opened the sheet clears the model's problem when it closes.
class ProblemSheet : public Sheet {
  Q_OBJECT
 public:
  // How much of the message the sheet shows; "Copy details" copies all of it.
  static constexpr int kShownChars = 4000;

  ProblemSheet(AppModel& model, const Problem& problem, QWidget* parent = nullptr);

  const Problem& problem() const { return problem_; }

  // What the sheet shows of `message`: all of it, or its first kShownChars characters and "…".
  static QString shownPart(const QString& message);

 private:
  AppModel& model_;
  Problem problem_;
  QString fallback_;
};
