#pragma once

#include <QString>
#include <QUrl>

#include <string>

#include "webview2_sdk.h"

namespace orvel::plugins::webview2 {

inline std::wstring toWide(const QString& text) {
  return text.toStdWString();
}
inline QString fromWide(const wchar_t* text) {
  return text ? QString::fromWCharArray(text) : QString();
}

// Takes a string WebView2 handed out (allocated with CoTaskMemAlloc) and frees it.
inline QString takeCoTaskString(LPWSTR text) {
  QString result = fromWide(text);
  if (text != nullptr) CoTaskMemFree(text);
  return result;
}

// Reads a string property (get_Uri, get_Source, ...) of a WebView2 object.
template <typename Object, typename Getter>
QString readString(Object* object, Getter getter) {
  LPWSTR text = nullptr;
  if (object == nullptr || FAILED((object->*getter)(&text))) return {};
  return takeCoTaskString(text);
}

inline QUrl toUrl(const QString& text) {
  return QUrl(text);
}

}  // namespace orvel::plugins::webview2
