#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvel {

// The document probes of the start-up watchdog: the scripts run in the page
// and the rules that read their results. Pure functions; no state.
namespace startup_probe {

// Returns readyState, bodyChildren, bodyTextLength, rootChildren,
// appChildren and scripts, serialised as JSON text.
extern const QString kStartupScript;
// The same without scripts.
extern const QString kBlankPageScript;

// The probe object in a script's result: absent unless the result is text
// holding a JSON object.
std::optional<QJsonObject> parse(const QJsonValue& result);

// A probe value as the log writes it: "unknown" when missing or null.
QString valueText(const QJsonValue& value);

// "WebView startup probe: url=..., progress=..., ready=..., ...".
QString startupLine(const std::optional<QUrl>& url, const std::optional<int>& progress,
                    const std::optional<QJsonObject>& probe);

// The script log line, or absent when the probe has no list of scripts.
// At most the first kMaxScripts entries are written.
inline constexpr int kMaxScripts = 12;
std::optional<QString> scriptsLine(const std::optional<QJsonObject>& probe);

// Ready ("interactive" or "complete") and with content (body text, or
// children of #root or #app).
bool isUsable(const std::optional<QJsonObject>& probe);

// Why the start-up failed, from what the probe could read.
QString failureReason(bool urlMissing, bool progressMissing, const std::optional<QJsonObject>& probe);

// "Blank-page probe: ready=..., ..." with the defaults for missing numbers.
QString blankPageLine(const QJsonObject& probe);
// No body children, or no body text and an empty #root or #app.
bool isBlank(const QJsonObject& probe);

}  // namespace startup_probe
}  // namespace orvel
