#pragma once

#include <QString>

namespace orvel {

// A single-quoted JavaScript string literal of a text, for scripts run in
// the page: backslash, quote, line and paragraph separators, carriage
// return, line feed and every other control character below U+0020 are
// escapes, so the literal never ends early and never spans lines.
QString javaScriptString(const QString& text);

}  // namespace orvel
