// Texts with numbers and inserted texts, byte counts, and texts built for buttons and menus.
#pragma once

#include <QString>
#include <QtGlobal>
#include <concepts>
#include <initializer_list>

// One argument of `fmt`: a whole number (for "%lld") or a text (for "%@").
class FmtArg {
 public:
  template <std::integral T>
  requires(!std::same_as<T, bool>) FmtArg(T value)
      : number_(static_cast<qint64>(value)), isNumber_(true) {}
  FmtArg(const QString& text) : text_(text) {}
  FmtArg(const char* text) : text_(QString::fromUtf8(text)) {}

  // The argument as it is inserted: a number as its decimal text, a text as it is.
  QString text() const { return isNumber_ ? QString::number(number_) : text_; }

 private:
  QString text_;
  qint64 number_ = 0;
  bool isNumber_ = false;
};

// Fills the key's "%lld" and "%@" placeholders with `args`, left to right, in one pass:
// inserted texts are never scanned again, so an argument holding "%@", "%lld" or "%1"
// shows as it is. A placeholder without an argument stays as it is; extra arguments are
// ignored. `fmt("Send %lld", {3})` is "Send 3".
QString fmt(const QString& key, std::initializer_list<FmtArg> args);

// The text with every "&" doubled, for action, button and check-box texts built from data
// (Qt would otherwise take "&" as a shortcut marker and hide it).
QString escapeMnemonic(const QString& text);

// A byte count as a file size in decimal units: "Zero KB" for 0, "1 byte", "N bytes" below
// 1000, then KB with no decimals, MB with one, GB and above with two, trailing zeros left
// out ("1.5 MB", "2 GB"). A value that rounds up to 1000 of a unit moves to the next unit.
QString byteCountText(qint64 bytes);

// A count scaled into QProgressBar's int range, keeping the ratio done/total. Both results
// are 0..INT_MAX; done is clamped to [0, total].
struct ProgressRange {
  int value;
  int maximum;
};
ProgressRange progressRange(qint64 done, qint64 total);
