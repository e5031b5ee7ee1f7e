#pragma once
// The app's view of a helper document: one generic value, read by key with a fallback at every
// step, so no document shape can make a view fail.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class JSON {
 public:
  enum class Kind { Bool, Num, Str, Arr, Obj, Null };
  using Array = std::vector<JSON>;
  using Object = std::map<QString, JSON>;

  // null
  JSON() = default;
  static JSON fromBool(bool b);
  static JSON fromNum(double n);
  static JSON fromStr(const QString& s);
  static JSON fromArr(Array elements);
  static JSON fromObj(Object members);

  // Decodes one whole document (any value at the top, scalars included). Strict: trailing
  // bytes, invalid UTF-8, a lone surrogate escape or a number that overflows a double fail the
  // whole document. On failure returns nothing and, when `error` is given, says why.
  static std::optional<JSON> decode(const QByteArray& data, QString* error = nullptr);
  // decode() or null.
  static JSON decodeOrNull(const QByteArray& data);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isNum() const { return kind_ == Kind::Num; }
  bool isStr() const { return kind_ == Kind::Str; }
  bool isArr() const { return kind_ == Kind::Arr; }
  bool isObj() const { return kind_ == Kind::Obj; }

  // The members; none when this is not an object.
  const Object& asObj() const;

  // The member under `key` when this is an object that has it, else null; chains safely:
  // status.get("catalog").get("name").
  JSON get(const QString& key) const;
  // Whether this is an object with that key (a null member counts as present).
  bool has(const QString& key) const;

  // Text form: "true"/"false"; a whole number as integer text (clamped to the signed 64-bit
  // range); any other number as its shortest round-trip text; a text as it is; nothing else.
  std::optional<QString> string() const;
  // string() or the fallback.
  QString text(const QString& fallback = QString()) const;
  // A number with its fraction dropped toward zero, clamped to the signed 64-bit range;
  // the fallback for every other case.
  qint64 count(qint64 fallback = 0) const;
  // The elements of an array; empty for every other case.
  const Array& array() const;
  // True only for the boolean true.
  bool flag() const;
  // A setting loaded into a page: on when null (or missing), the value when a boolean, off for
  // anything else.
  bool settingFlag() const;

  friend bool operator==(const JSON& a, const JSON& b);
  friend bool operator!=(const JSON& a, const JSON& b) { return !(a == b); }

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double num_ = 0.0;
  QString str_;
  std::shared_ptr<const Array> arr_;
  std::shared_ptr<const Object> obj_;
};

// The text of a number as string() gives it (exposed for formatting counts the same way).
QString numberText(double n);
// A double dropped toward zero and clamped into the signed 64-bit range (NaN gives 0).
qint64 clampToInt64(double n);
