#pragma once

#include <QJsonObject>

#include "platform/in_app_browser.h"

namespace orvel::plugins::webview2 {

// Console messages from the DevTools protocol's events, WebView2 having no
// console event of its own: "Runtime.consoleAPICalled" (console.log and its
// kin; the arguments joined by spaces, objects by their description) and
// "Runtime.exceptionThrown" (an uncaught exception, as an error). Lines are
// counted from 1.
platform::ConsoleMessage consoleApiCalled(const QJsonObject& parameters);
platform::ConsoleMessage exceptionThrown(const QJsonObject& parameters);

}  // namespace orvel::plugins::webview2
