// The JavaScript string literal of a text sent to the page: any UTF-16 text
// (lone surrogates included) becomes one single-quoted literal with no raw
// line terminator, control character or unescaped quote, and reading the
// literal back as JavaScript would gives the text.
#include <QString>

#include <optional>

#include "common/javascript_string.h"
#include "fuzz_check.h"

namespace {

bool isHex(QChar c) {
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Reads a single-quoted literal with the escapes \\ \' \n \r and \uXXXX;
// nothing when it is not one literal exactly.
std::optional<QString> readLiteral(const QString& literal) {
  if (literal.size() < 2 || literal.front() != QLatin1Char('\'')) return std::nullopt;
  QString text;
  qsizetype i = 1;
  for (;;) {
    if (i >= literal.size()) return std::nullopt;  // never closed
    const QChar c = literal[i++];
    if (c == QLatin1Char('\'')) break;
    if (c != QLatin1Char('\\')) {
      text += c;
      continue;
    }
    if (i >= literal.size()) return std::nullopt;
    const QChar e = literal[i++];
    if (e == QLatin1Char('\\') || e == QLatin1Char('\'')) {
      text += e;
    } else if (e == QLatin1Char('n')) {
      text += QLatin1Char('\n');
    } else if (e == QLatin1Char('r')) {
      text += QLatin1Char('\r');
    } else if (e == QLatin1Char('u')) {
      if (literal.size() - i < 4) return std::nullopt;
      const QString digits = literal.mid(i, 4);
      for (const QChar d : digits) {
        if (!isHex(d)) return std::nullopt;
      }
      text += QChar(static_cast<char16_t>(digits.toUInt(nullptr, 16)));
      i += 4;
    } else {
      return std::nullopt;  // an escape the writer never makes
    }
  }
  if (i != literal.size()) return std::nullopt;  // something after the closing quote
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QString text;
  for (size_t i = 0; i + 1 < size; i += 2) text += QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  const QString literal = orvel::javaScriptString(text);
  for (const QChar c : literal) {
    FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x2028 && c.unicode() != 0x2029);
  }
  const auto back = readLiteral(literal);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(*back == text);
  return 0;
}
