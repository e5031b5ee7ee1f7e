// Feeds arbitrary bytes to the app's reading of the helper's standard error: cut into lines at
// an arbitrary read boundary (the first byte picks it), each line tried as a progress event,
// and the whole turned into the error text. The lines and the unterminated rest must put the
// stream back together exactly, and no kept line of the error text may be a progress event.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "core/cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray stream(reinterpret_cast<const char*>(data) + 1,
                          static_cast<qsizetype>(size - 1));
  const qsizetype cut = stream.isEmpty() ? 0 : data[0] % (stream.size() + 1);

  CLI::LineSplitter splitter;
  QList<QByteArray> lines = splitter.take(stream.left(cut));
  lines += splitter.take(stream.mid(cut));
  QByteArray rebuilt;
  for (const QByteArray& line : lines) {
    if (line.contains('\n')) __builtin_trap();
    rebuilt += line + '\n';
    (void)ProgressEvent::fromLine(line);
  }
  if (splitter.pending().contains('\n')) __builtin_trap();
  if (rebuilt + splitter.pending() != stream) __builtin_trap();

  const QString text = CLI::errorText(stream);
  for (const QString& kept : text.split(QLatin1Char('\n'))) {
    if (ProgressEvent::fromLine(kept.toUtf8())) __builtin_trap();
  }
  return 0;
}
