#pragma once

#include <QString>

#include <stdexcept>
#include <string>

#include "webview2_sdk.h"

namespace orvel::plugins::webview2 {

// A failed WebView2 or Windows call, as the port's errors are: an exception
// whose text names the step, the system's description and the code, e.g.
// "Creating the WebView2 environment failed: The system cannot find the
// file specified. (0x80070002)".
class HResultError : public std::runtime_error {
 public:
  HResultError(const QString& step, HRESULT code);
  HRESULT code() const { return m_code; }

 private:
  HRESULT m_code;
};

// "0x80070002".
QString hresultCode(HRESULT code);
// The system's text for the code, without its line break; empty when it has none.
QString hresultDescription(HRESULT code);

// Throws HResultError when `code` is a failure.
inline void check(HRESULT code, const QString& step) {
  if (FAILED(code)) throw HResultError(step, code);
}

}  // namespace orvel::plugins::webview2
