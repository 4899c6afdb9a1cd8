#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace orvel {

// Reads the text of a dotenv file: one KEY=VALUE per line ("\n" separated,
// a trailing "\r" ignored), blank lines and "#" comment lines skipped, an
// optional leading "export", key and value trimmed, one pair of enclosing
// single or double quotes removed, and an unquoted value cut at " #" (an
// inline comment). A key defined twice keeps its first value. Lines without
// "=" or with an empty key are skipped. Entries keep the file's order.
std::vector<std::pair<QString, QString>> parseDotEnv(const QString& text);

}  // namespace orvel
