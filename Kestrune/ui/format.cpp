/*
 * Turns numbers and inserted texts into what the views show. The functions keep no state between
 * calls and depend only on their arguments. fmt() fills placeholders in a single scan,
 * byteCountText() picks a unit and leaves the digits to trimmedDecimal(), and progressRange() fits
 * 64-bit counts into the int range of a progress bar.
 */
#include "ui/format.hpp"

#include <QLatin1StringView>
#include <climits>
#include <cmath>

QString fmt(const QString& key, std::initializer_list<FmtArg> args) {
  static const QLatin1StringView lld("%lld");
  static const QLatin1StringView obj("%@");
  QString out;
  out.reserve(key.size() + 16);
  auto next = args.begin();
  qsizetype i = 0;
  while (i < key.size()) {
    const bool isInt = QStringView(key).sliced(i).startsWith(lld);
    const bool isText = !isInt && QStringView(key).sliced(i).startsWith(obj);
    // Once the arguments are used up, a placeholder fails this test and is copied out character by
    // character.
    if ((isInt || isText) && next != args.end()) {
      out += next->text();
      ++next;
      i += isInt ? lld.size() : obj.size();
      continue;
    }
    out += key.at(i);
    ++i;
  }
  return out;
}

QString escapeMnemonic(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('&'), QLatin1String("&&"));
  return out;
}

namespace {

// `value` with at most `decimals` digits after the point, rounded half away from zero,
// trailing zeros and a bare point left out.
QString trimmedDecimal(double value, int decimals) {
  QString text = QString::number(value, 'f', decimals);
  // Only a text with a point is trimmed; otherwise "100" would lose its zeros and read "1".
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  return text;
}

}  // namespace

QString byteCountText(qint64 bytes) {
  if (bytes == 0) return QStringLiteral("Zero KB");
  const bool negative = bytes < 0;
  // The magnitude as unsigned, so INT64_MIN is no overflow.
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(bytes)
                                                : static_cast<unsigned long long>(bytes);
  const QString sign = negative ? QStringLiteral("-") : QString();
  if (magnitude == 1) return sign + QStringLiteral("1 byte");
  if (magnitude < 1000) return sign + QString::number(magnitude) + QStringLiteral(" bytes");

  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  static const int decimals[] = {0, 1, 2, 2, 2, 2};
  const int last = static_cast<int>(std::size(units)) - 1;
  int unit = 0;
  double value = static_cast<double>(magnitude) / 1000.0;
  // 1,234,567 bytes start as 1234.567 KB, take one step to 1.234567 MB and end as "1.2 MB".
  while (unit < last && value >= 1000.0) {
    value /= 1000.0;
    ++unit;
  }
  // 999,999 bytes would round to "1000 KB"; it reads "1 MB".
  const double scale = std::pow(10.0, decimals[unit]);
  if (unit < last && std::round(value * scale) / scale >= 1000.0) {
    value /= 1000.0;
    ++unit;
  }
  return sign + trimmedDecimal(value, decimals[unit]) + QLatin1Char(' ') +
         QLatin1String(units[unit]);
}

ProgressRange progressRange(qint64 done, qint64 total) {
  // QProgressBar shows a busy indicator for the range 0 to 0, so an unknown or empty total reads
  // as "working". This also keeps the division below from meeting a zero total.
  if (total <= 0) return {0, 0};
  if (done < 0) done = 0;
  if (done > total) done = total;
  if (total <= INT_MAX) return {static_cast<int>(done), static_cast<int>(total)};
  // Scale both into the int range; the ratio is all a bar shows.
  const double ratio = static_cast<double>(done) / static_cast<double>(total);
  // 3,000,000,000 of 6,000,000,000 gives the ratio 0.5, hence 1,073,741,824 of INT_MAX.
  return {static_cast<int>(std::lround(ratio * INT_MAX)), INT_MAX};
}
