/*
 * Turns a byte buffer into a tree of values by recursive descent, and reads such values back with
 * fallbacks. The parser moves one cursor through the buffer: a grammar method starts at the first
 * character of its construct and, on success, leaves the cursor just past the last. A failure
 * travels up through the callers as an empty optional or false, and the first reason recorded is
 * the one reported. Finished arrays and objects move into shared read-only storage, so copying a
 * value shares its elements. Accessors test the kind before they touch the matching member.
 */
#include "core/json.hpp"

#include <QLocale>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Deeper nesting than any helper document; keeps a hostile document from exhausting the stack.
constexpr int kMaxDepth = 512;

// The accessors return references, so their empty answer needs storage that outlives the call.
const JSON::Array& emptyArray() {
  static const JSON::Array a;
  return a;
}
const JSON::Object& emptyObject() {
  static const JSON::Object o;
  return o;
}

// Borrows the caller's bytes without copying them, so the buffer must outlive the parser. The
// cursor is never rewound, so one parser serves one document.
class Parser {
 public:
  explicit Parser(const QByteArray& data)
      : p_(data.constData()), end_(data.constData() + data.size()) {}

  // The top value has depth 0. The error string is written only on failure and is left as it was
  // on success.
  std::optional<JSON> document(QString* error) {
    skipSpace();
    std::optional<JSON> v = value(0);
    if (v) {
      skipSpace();
      if (p_ != end_) {
        fail("trailing bytes after the document");
        v.reset();
      }
    }
    if (!v && error) *error = error_;
    return v;
  }

 private:
  // Keeps the first reason, which is the one closest to the bad byte. It returns false so that a
  // bool method can fail in one statement; methods that return an optional call it and then return
  // nullopt.
  bool fail(const char* why) {
    if (error_.isEmpty()) {
      error_ = QString::fromLatin1(why);
    }
    return false;
  }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // Compares through a second pointer, so the cursor moves only on a full match. What follows the
  // word is not checked here: in "nullx" the word is accepted and the caller then refuses the x.
  bool literal(const char* word) {
    const char* q = p_;
    for (const char* w = word; *w; ++w, ++q) {
      if (q == end_ || *q != *w) return fail("invalid literal");
    }
    p_ = q;
    return true;
  }

  // The depth is the number of arrays and objects around this value. With the limit at 512, 513
  // nested empty brackets still parse, the innermost at depth 512, while one more level fails.
  std::optional<JSON> value(int depth) {
    if (depth > kMaxDepth) {
      fail("document nested too deeply");
      return std::nullopt;
    }
    if (p_ == end_) {
      fail("unexpected end of input");
      return std::nullopt;
    }
    switch (*p_) {
      case 'n':
        if (!literal("null")) return std::nullopt;
        return JSON();
      case 't':
        if (!literal("true")) return std::nullopt;
        return JSON::fromBool(true);
      case 'f':
        if (!literal("false")) return std::nullopt;
        return JSON::fromBool(false);
      case '"': {
        QString s;
        if (!string(s)) return std::nullopt;
        return JSON::fromStr(s);
      }
      case '[':
        return array(depth);
      case '{':
        return object(depth);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number();
        fail("unexpected character");
        return std::nullopt;
    }
  }

  // The empty array is handled before the loop, because the loop demands a value on every pass.
  // That is also why "[1,]" fails: after the comma, value() meets the bracket and reports an
  // unexpected character.
  std::optional<JSON> array(int depth) {
    ++p_;  // [
    JSON::Array elements;
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return JSON::fromArr(std::move(elements));
    }
    for (;;) {
      skipSpace();
      std::optional<JSON> v = value(depth + 1);
      if (!v) return std::nullopt;
      elements.push_back(std::move(*v));
      skipSpace();
      if (p_ == end_) {
        fail("unterminated array");
        return std::nullopt;
      }
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return JSON::fromArr(std::move(elements));
      }
      fail("expected , or ] in array");
      return std::nullopt;
    }
  }

  // Follows the same pattern as array(), with a quoted name and a colon before each value. After a
  // comma a quote must follow, so {"a":1,} fails for want of a member name.
  std::optional<JSON> object(int depth) {
    ++p_;  // {
    JSON::Object members;
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return JSON::fromObj(std::move(members));
    }
    for (;;) {
      skipSpace();
      if (p_ == end_ || *p_ != '"') {
        fail("expected a member name");
        return std::nullopt;
      }
      QString key;
      if (!string(key)) return std::nullopt;
      skipSpace();
      if (p_ == end_ || *p_ != ':') {
        fail("expected : after a member name");
        return std::nullopt;
      }
      ++p_;
      skipSpace();
      std::optional<JSON> v = value(depth + 1);
      if (!v) return std::nullopt;
      // A repeated name keeps its last value.
      members[key] = std::move(*v);
      skipSpace();
      if (p_ == end_) {
        fail("unterminated object");
        return std::nullopt;
      }
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return JSON::fromObj(std::move(members));
      }
      fail("expected , or } in object");
      return std::nullopt;
    }
  }

  // Reads exactly four hex digits of either case and gives 0 to 65535, so "00e9" gives 233. On -1
  // the cursor has not moved, and the caller reports the failure.
  int hex4() {
    if (end_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = p_[i];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        v |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        v |= c - 'A' + 10;
      } else {
        return -1;
      }
    }
    p_ += 4;
    return v;
  }

  // One UTF-8 sequence starting at p_ (a lead byte >= 0x80), validated strictly: no overlong
  // forms, no surrogates, nothing above U+10FFFF.
  bool utf8(char32_t& cp) {
    // Plain char may be signed, so the byte is made unsigned before the range tests.
    const auto b0 = static_cast<unsigned char>(*p_);
    int len;
    char32_t min;
    // The lead byte fixes the length, its own payload bits and the smallest code point that needs
    // that length. C0 and C1 could only begin overlong forms and F5 upward would exceed the range,
    // so they fall through to the failure.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
      min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
      min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
      min = 0x10000;
    } else {
      return fail("invalid UTF-8");
    }
    if (end_ - p_ < len) return fail("invalid UTF-8");
    for (int i = 1; i < len; ++i) {
      const auto b = static_cast<unsigned char>(p_[i]);
      if ((b & 0xC0) != 0x80) return fail("invalid UTF-8");
      // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
      // 0x20AC.
      cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone cannot rule out every bad form: E0 80 80 passes the loop but decodes to
    // 0, below the minimum of 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return fail("invalid UTF-8");
    }
    p_ += len;
    return true;
  }

  // QString holds UTF-16 units, so a code point from 0x10000 up takes two of them.
  static void append(QString& out, char32_t cp) {
    if (cp >= 0x10000) {
      out.append(QChar(QChar::highSurrogate(cp)));
      out.append(QChar(QChar::lowSurrogate(cp)));
    } else {
      out.append(QChar(static_cast<char16_t>(cp)));
    }
  }

  // Appends the decoded text to `out` without clearing it, so callers pass an empty string. After
  // a failure `out` may hold the part read so far.
  bool string(QString& out) {
    ++p_;  // opening quote
    QByteArray ascii;
    for (;;) {
      if (p_ == end_) return fail("unterminated string");
      // Unsigned for the same reason as in utf8(): a negative byte would pass for a control
      // character below.
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return fail("control character in string");
      if (c == '\\') {
        ++p_;
        if (p_ == end_) return fail("unterminated string");
        // The cursor steps past the escape letter here, so hex4() starts at the first digit in the
        // 'u' case.
        const char e = *p_++;
        switch (e) {
          case '"': out.append(QLatin1Char('"')); break;
          case '\\': out.append(QLatin1Char('\\')); break;
          case '/': out.append(QLatin1Char('/')); break;
          case 'b': out.append(QLatin1Char('\b')); break;
          case 'f': out.append(QLatin1Char('\f')); break;
          case 'n': out.append(QLatin1Char('\n')); break;
          case 'r': out.append(QLatin1Char('\r')); break;
          case 't': out.append(QLatin1Char('\t')); break;
          case 'u': {
            int u = hex4();
            if (u < 0) return fail("invalid \\u escape");
            char32_t cp = static_cast<char32_t>(u);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                return fail("lone surrogate in string");
              }
              p_ += 2;
              const int lo = hex4();
              // The -1 of a malformed escape also lies below 0xDC00, so this test catches it too.
              if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone surrogate in string");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return fail("lone surrogate in string");
            }
            append(out, cp);
            break;
          }
          default:
            return fail("invalid escape in string");
        }
        continue;
      }
      if (c < 0x80) {
        out.append(QLatin1Char(static_cast<char>(c)));
        ++p_;
        continue;
      }
      char32_t cp;
      if (!utf8(cp)) return false;
      append(out, cp);
    }
  }

  // Checks the grammar with a second pointer and converts the text only once its end is known. A
  // leading zero stands alone: "01" reads as 0 and leaves the 1 for the caller to refuse.
  std::optional<JSON> number() {
    const char* start = p_;
    const char* q = p_;
    if (*q == '-') ++q;
    if (q == end_) {
      fail("invalid number");
      return std::nullopt;
    }
    if (*q == '0') {
      ++q;
    } else if (*q >= '1' && *q <= '9') {
      while (q != end_ && *q >= '0' && *q <= '9') ++q;
    } else {
      fail("invalid number");
      return std::nullopt;
    }
    if (q != end_ && *q == '.') {
      ++q;
      if (q == end_ || *q < '0' || *q > '9') {
        fail("invalid number");
        return std::nullopt;
      }
      while (q != end_ && *q >= '0' && *q <= '9') ++q;
    }
    if (q != end_ && (*q == 'e' || *q == 'E')) {
      ++q;
      if (q != end_ && (*q == '+' || *q == '-')) ++q;
      if (q == end_ || *q < '0' || *q > '9') {
        fail("invalid number");
        return std::nullopt;
      }
      while (q != end_ && *q >= '0' && *q <= '9') ++q;
    }
    p_ = q;
    const QByteArray text(start, static_cast<qsizetype>(q - start));
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (ok && std::isfinite(d)) return JSON::fromNum(d);
    // The conversion refuses both ends of the range; only a value too large fails the
    // document, one too small to represent reads as zero.
    if (magnitudeTooLarge(text)) {
      fail("number too large");
      return std::nullopt;
    }
    // The sign survives the underflow: -1e-400 becomes negative zero.
    return JSON::fromNum(text.startsWith('-') ? -0.0 : 0.0);
  }

  // Whether a grammatical number that did not convert lies above the double range (as opposed
  // to below it): its decimal exponent, counted from the first non-zero digit, is positive.
  static bool magnitudeTooLarge(const QByteArray& text) {
    qsizetype i = text.startsWith('-') ? 1 : 0;
    long long pointPos = 0;  // digits before the point, leading zeros included
    long long firstNonZero = -1;
    long long digitIndex = 0;
    bool afterPoint = false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '.') {
        afterPoint = true;
        continue;
      }
      if (c == 'e' || c == 'E') break;
      if (firstNonZero < 0 && c != '0') firstNonZero = digitIndex;
      ++digitIndex;
      if (!afterPoint) ++pointPos;
    }
    // Zero stays zero whatever its exponent, so 0e999 is not too large.
    if (firstNonZero < 0) return false;  // all zeros
    long long exp = 0;
    if (i < text.size()) {
      ++i;
      bool neg = false;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
      for (; i < text.size(); ++i) {
        // The exponent stops growing at a billion, so a very long run of digits cannot overflow
        // it; the remaining digits are still skipped.
        if (exp < 1000000000LL) exp = exp * 10 + (text[i] - '0');
      }
      if (neg) exp = -exp;
    }
    return (pointPos - firstNonZero - 1) + exp > 0;
  }

  // The next unread byte; it never passes end_, and it may be read only while the two differ.
  const char* p_;
  const char* end_;
  QString error_;
};

}  // namespace

JSON JSON::fromBool(bool b) {
  JSON j;
  j.kind_ = Kind::Bool;
  j.bool_ = b;
  return j;
}

JSON JSON::fromNum(double n) {
  JSON j;
  j.kind_ = Kind::Num;
  j.num_ = n;
  return j;
}

JSON JSON::fromStr(const QString& s) {
  JSON j;
  j.kind_ = Kind::Str;
  j.str_ = s;
  return j;
}

// Sets the kind and the pointer together. Accessors and the comparison dereference arr_ on the
// strength of the kind alone, so an Arr value must never hold a null pointer; the same goes for
// obj_ below.
JSON JSON::fromArr(Array elements) {
  JSON j;
  j.kind_ = Kind::Arr;
  j.arr_ = std::make_shared<const Array>(std::move(elements));
  return j;
}

JSON JSON::fromObj(Object members) {
  JSON j;
  j.kind_ = Kind::Obj;
  j.obj_ = std::make_shared<const Object>(std::move(members));
  return j;
}

std::optional<JSON> JSON::decode(const QByteArray& data, QString* error) {
  return Parser(data).document(error);
}

JSON JSON::decodeOrNull(const QByteArray& data) { return decode(data).value_or(JSON()); }

// The reference points into shared storage and stays valid while some value still holds that
// object.
const JSON::Object& JSON::asObj() const {
  return kind_ == Kind::Obj ? *obj_ : emptyObject();
}

// A missing key and a null member give the same answer; has() tells them apart. The result is a
// copy, cheap for arrays and objects because only the pointer is copied.
JSON JSON::get(const QString& key) const {
  if (kind_ != Kind::Obj) return JSON();
  const auto it = obj_->find(key);
  return it == obj_->end() ? JSON() : it->second;
}

bool JSON::has(const QString& key) const {
  return kind_ == Kind::Obj && obj_->find(key) != obj_->end();
}

// Null, arrays and objects have no text form and give nothing, which lets text() apply its
// fallback.
std::optional<QString> JSON::string() const {
  switch (kind_) {
    case Kind::Bool:
      return bool_ ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Num:
      return numberText(num_);
    case Kind::Str:
      return str_;
    default:
      return std::nullopt;
  }
}

QString JSON::text(const QString& fallback) const { return string().value_or(fallback); }

// Text is not converted: the number 2.9 gives 2, but the string "5" gives the fallback.
qint64 JSON::count(qint64 fallback) const {
  return kind_ == Kind::Num ? clampToInt64(num_) : fallback;
}

const JSON::Array& JSON::array() const { return kind_ == Kind::Arr ? *arr_ : emptyArray(); }

bool JSON::flag() const { return kind_ == Kind::Bool && bool_; }

// Differs from flag() only for null, which get() also returns for a missing key.
bool JSON::settingFlag() const {
  if (kind_ == Kind::Null) return true;
  return kind_ == Kind::Bool && bool_;
}

// Arrays and objects are compared by content, level by level, so two separately decoded documents
// can be equal. Comparing the pointers would only test whether they share storage.
bool operator==(const JSON& a, const JSON& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JSON::Kind::Null:
      return true;
    case JSON::Kind::Bool:
      return a.bool_ == b.bool_;
    case JSON::Kind::Num:
      return a.num_ == b.num_;
    case JSON::Kind::Str:
      return a.str_ == b.str_;
    case JSON::Kind::Arr:
      return *a.arr_ == *b.arr_;
    case JSON::Kind::Obj:
      return *a.obj_ == *b.obj_;
  }
  return false;
}

// NaN must go first: it fails both range tests and would reach the cast, which is undefined for
// it.
qint64 clampToInt64(double n) {
  if (std::isnan(n)) return 0;
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (n >= kTwo63) return std::numeric_limits<qint64>::max();
  // The lower test is strict because -2^63 itself fits, unlike +2^63.
  if (n < -kTwo63) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(n);  // truncates toward zero
}

// A whole number drops its decimal form, so 3.0 gives "3", and 1e300 gives the clamped
// 9223372036854775807. The finite test is needed because truncating infinity returns infinity,
// which would otherwise pass as whole.
QString numberText(double n) {
  if (std::isfinite(n) && std::trunc(n) == n) return QString::number(clampToInt64(n));
  return QString::number(n, 'g', QLocale::FloatingPointShortest);
}
