#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

namespace orvel {

// The answer of the page handler "getFileContent" for a stored file, in the
// form the page bridge sends it: the JSON text of a JSON string whose
// content is the JSON array of the file's bytes, one number (0 to 255) per
// byte in file order, e.g. "\"[1,2,255]\"" ("\"[]\"" for an empty file).
//
// Built in one pass over the file into one buffer, which is the only copy
// the text ever has: the file is read a piece at a time, never whole. The
// buffer is reserved at four bytes per byte of the file (the most a byte
// takes, "255,"); the system makes only the pages that are written
// resident, about 3.6 bytes per byte of random data.
//
// Throws std::runtime_error when the file cannot be read. Gives nothing
// when `stop` was set before the end (checked between pieces).
//
// Thread: any; touches only the file and its own buffer.
std::optional<QByteArray> encodeFileContent(const QString& path, const std::atomic<bool>& stop);

}  // namespace orvel
