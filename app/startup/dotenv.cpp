/*
 * Parses dotenv text line by line into key/value pairs in file order, with unquote handling quoted
 * values and inline comments.
 */
#include "startup/dotenv.h"

#include <QSet>

namespace orvel {
namespace {

QString unquote(const QString& value) {
  if (value.size() >= 2) {
    const QChar first = value.front();
    if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first) {
      QString inner = value.mid(1, value.size() - 2);
      // Only double quotes turn the two characters \n into a newline; single-quoted 'a\nb' stays
      // as written.
      if (first == QLatin1Char('"')) inner.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
      return inner;
    }
  }
  // Unquoted: an inline comment starts at a "#" after white space.
  for (int i = 1; i < value.size(); ++i) {
    if (value[i] == QLatin1Char('#') && value[i - 1].isSpace()) return value.left(i).trimmed();
  }
  return value;
}

}  // namespace

std::vector<std::pair<QString, QString>> parseDotEnv(const QString& text) {
  std::vector<std::pair<QString, QString>> entries;
  QSet<QString> seen;
  const auto lines = text.split(QLatin1Char('\n'));
  for (QString line : lines) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    // "export" is stripped only when white space follows it, so a key such as "exporter" is kept
    // whole.
    if (line.startsWith(QStringLiteral("export")) && line.size() > 6 && line[6].isSpace()) {
      line = line.mid(7).trimmed();
    }
    const int equals = line.indexOf(QLatin1Char('='));
    // A result of 0 or less skips lines without "=" and lines that start with "=", such as
    // "=value".
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    if (key.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    entries.emplace_back(key, unquote(line.mid(equals + 1).trimmed()));
  }
  return entries;
}

}  // namespace orvel
