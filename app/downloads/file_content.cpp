#include "downloads/file_content.h"

#include <QFile>

#include <array>
#include <cstring>
#include <stdexcept>

namespace orvel {

namespace {

constexpr qint64 kPiece = 1024 * 1024;

// "0," to "255,": each number with its comma, padded to four bytes, and
// how many of them count.
struct Number {
  char text[4];
  int length;
};

constexpr std::array<Number, 256> numbers() {
  std::array<Number, 256> table{};
  for (int value = 0; value < 256; ++value) {
    Number& n = table[value];
    int at = 0;
    if (value >= 100) n.text[at++] = static_cast<char>('0' + value / 100);
    if (value >= 10) n.text[at++] = static_cast<char>('0' + value / 10 % 10);
    n.text[at++] = static_cast<char>('0' + value % 10);
    n.text[at++] = ',';
    for (int pad = at; pad < 4; ++pad) n.text[pad] = ',';
    n.length = at;
  }
  return table;
}

constexpr std::array<Number, 256> kNumbers = numbers();

}  // namespace

std::optional<QByteArray> encodeFileContent(const QString& path, const std::atomic<bool>& stop) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
  const qint64 size = file.size();
  // The opening quote and bracket, four bytes per byte, and the closing
  // bracket and quote. A file that grows meanwhile is read to its end as it
  // was when opened.
  QByteArray text;
  text.resize(2 + 4 * size + 2);
  char* out = text.data();
  *out++ = '"';
  *out++ = '[';
  QByteArray piece(static_cast<qsizetype>(std::min(size, kPiece)), Qt::Uninitialized);
  qint64 left = size;
  while (left > 0) {
    if (stop.load(std::memory_order_relaxed)) return std::nullopt;
    const qint64 read = file.read(piece.data(), std::min(left, static_cast<qint64>(piece.size())));
    if (read <= 0)
      throw std::runtime_error(read < 0 ? file.errorString().toStdString()
                                        : "the file ended early");
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.constData());
    for (qint64 i = 0; i < read; ++i) {
      // Four bytes copied, the number's own length kept: a fixed-size copy
      // is a single store.
      const Number& n = kNumbers[bytes[i]];
      std::memcpy(out, n.text, 4);
      out += n.length;
    }
    left -= read;
  }
  if (size > 0) --out;  // the last comma
  *out++ = ']';
  *out++ = '"';
  text.resize(out - text.constData());
  return text;
}

}  // namespace orvel
