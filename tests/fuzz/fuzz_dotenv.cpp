// The dotenv reader: any text gives distinct, trimmed, non-empty keys
// without "=" or line breaks, and the entries written back as
// `export KEY='VALUE'` lines read as the same entries in the same order.
#include <QSet>
#include <QString>

#include "fuzz_check.h"
#include "startup/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto entries = orvel::parseDotEnv(text);

  QSet<QString> keys;
  std::vector<std::pair<QString, QString>> writable;
  QString written;
  for (const auto& [key, value] : entries) {
    FUZZ_CHECK(!key.isEmpty());
    FUZZ_CHECK(key == key.trimmed());
    FUZZ_CHECK(!key.contains(QLatin1Char('=')) && !key.contains(QLatin1Char('\n')));
    FUZZ_CHECK(!keys.contains(key));
    keys.insert(key);
    FUZZ_CHECK(text.contains(key));
    // A value with a line break came from a "\n" escape in double quotes;
    // single quotes cannot carry it.
    if (value.contains(QLatin1Char('\n'))) continue;
    writable.emplace_back(key, value);
    written += QStringLiteral("export ") + key + QStringLiteral("='") + value + QStringLiteral("'\n");
  }
  FUZZ_CHECK(orvel::parseDotEnv(written) == writable);
  return 0;
}
