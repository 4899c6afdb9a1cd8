#include "health/startup_probe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>

#include "common/startup_diagnostics.h"

namespace orvel::startup_probe {
namespace {

const char* const kProbeBody = R"JS(
  var count = function (id) {
    var element = document.getElementById(id);
    return element ? element.childElementCount : -1;
  };
  var body = document.body;
  var result = {
    readyState: document.readyState,
    bodyChildren: body ? body.childElementCount : -1,
    bodyTextLength: body ? (body.innerText || '').trim().length : 0,
    rootChildren: count('root'),
    appChildren: count('app')
  };
)JS";

QString numberText(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15) {
    return QString::number(static_cast<qint64>(value));
  }
  return QString::number(value);
}

bool positiveNumber(const QJsonValue& value) { return value.isDouble() && value.toDouble() > 0; }

double numberOr(const QJsonObject& probe, const char* name, double fallback) {
  const QJsonValue value = probe.value(QLatin1String(name));
  return value.isDouble() ? value.toDouble() : fallback;
}

QJsonValue field(const std::optional<QJsonObject>& probe, const char* name) {
  return probe ? probe->value(QLatin1String(name)) : QJsonValue(QJsonValue::Undefined);
}

}  // namespace

const QString kStartupScript = QStringLiteral("(function () {") + QString::fromUtf8(kProbeBody) + QStringLiteral(R"JS(
  result.scripts = Array.prototype.map.call(document.scripts, function (script) {
    return {
      src: script.src || '',
      type: script.getAttribute('type') || 'classic',
      async: !!script.async,
      defer: !!script.defer
    };
  });
  return JSON.stringify(result);
})())JS");

const QString kBlankPageScript = QStringLiteral("(function () {") + QString::fromUtf8(kProbeBody) +
                                 QStringLiteral("  return JSON.stringify(result);\n})()");

std::optional<QJsonObject> parse(const QJsonValue& result) {
  if (!result.isString()) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(result.toString().toUtf8());
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

QString valueText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return numberText(value.toDouble());
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object: {
      const QJsonDocument document =
          value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
      return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    }
    default: return QStringLiteral("unknown");
  }
}

QString startupLine(const std::optional<QUrl>& url, const std::optional<int>& progress,
                    const std::optional<QJsonObject>& probe) {
  return QStringLiteral("WebView startup probe: url=") +
         StartupDiagnostics::safeUrl(url ? std::optional<QString>(url->toString()) : std::nullopt) +
         QStringLiteral(", progress=") +
         (progress ? QString::number(*progress) : QStringLiteral("unknown")) +
         QStringLiteral(", ready=") + valueText(field(probe, "readyState")) +
         QStringLiteral(", bodyChildren=") + valueText(field(probe, "bodyChildren")) +
         QStringLiteral(", bodyTextLength=") + valueText(field(probe, "bodyTextLength")) +
         QStringLiteral(", rootChildren=") + valueText(field(probe, "rootChildren")) +
         QStringLiteral(", appChildren=") + valueText(field(probe, "appChildren")) + QStringLiteral(".");
}

std::optional<QString> scriptsLine(const std::optional<QJsonObject>& probe) {
  const QJsonValue scripts = field(probe, "scripts");
  if (!scripts.isArray()) return std::nullopt;
  QStringList entries;
  const QJsonArray list = scripts.toArray();
  for (qsizetype i = 0; i < list.size() && i < kMaxScripts; ++i) {
    if (!list.at(i).isObject()) {
      entries << QStringLiteral("<invalid script entry>");
      continue;
    }
    const QJsonObject script = list.at(i).toObject();
    const QJsonValue type = script.value(QLatin1String("type"));
    const QJsonValue src = script.value(QLatin1String("src"));
    entries << (type.isUndefined() || type.isNull() ? QStringLiteral("unknown") : valueText(type)) +
                   QStringLiteral(":") +
                   StartupDiagnostics::safeUrl(src.isString() ? std::optional<QString>(src.toString())
                                                              : std::nullopt) +
                   QStringLiteral(":async=") + valueText(script.value(QLatin1String("async"))) +
                   QStringLiteral(":defer=") + valueText(script.value(QLatin1String("defer")));
  }
  const QString joined = entries.join(QStringLiteral(", "));
  if (joined.isEmpty()) return QStringLiteral("WebView startup document contains no script elements.");
  return QStringLiteral("WebView startup scripts: ") + joined + QStringLiteral(".");
}

bool isUsable(const std::optional<QJsonObject>& probe) {
  if (!probe) return false;
  const QString ready = probe->value(QLatin1String("readyState")).toString();
  const bool hasContent = positiveNumber(probe->value(QLatin1String("bodyTextLength"))) ||
                          positiveNumber(probe->value(QLatin1String("rootChildren"))) ||
                          positiveNumber(probe->value(QLatin1String("appChildren")));
  return (ready == QLatin1String("interactive") || ready == QLatin1String("complete")) && hasContent;
}

QString failureReason(bool urlMissing, bool progressMissing, const std::optional<QJsonObject>& probe) {
  if (urlMissing && progressMissing && !probe) {
    return QStringLiteral("WebView2 stopped responding during its first navigation");
  }
  if (probe && probe->value(QLatin1String("readyState")).toString() == QLatin1String("complete")) {
    return QStringLiteral("The website loaded but the application did not render content");
  }
  return QStringLiteral("WebView2 did not finish its first navigation");
}

QString blankPageLine(const QJsonObject& probe) {
  return QStringLiteral("Blank-page probe: ready=") + valueText(probe.value(QLatin1String("readyState"))) +
         QStringLiteral(", bodyChildren=") + numberText(numberOr(probe, "bodyChildren", -1)) +
         QStringLiteral(", bodyTextLength=") + numberText(numberOr(probe, "bodyTextLength", 0)) +
         QStringLiteral(", rootChildren=") + numberText(numberOr(probe, "rootChildren", -1)) +
         QStringLiteral(", appChildren=") + numberText(numberOr(probe, "appChildren", -1)) +
         QStringLiteral(".");
}

bool isBlank(const QJsonObject& probe) {
  const double bodyChildren = numberOr(probe, "bodyChildren", -1);
  const double bodyTextLength = numberOr(probe, "bodyTextLength", 0);
  const double rootChildren = numberOr(probe, "rootChildren", -1);
  const double appChildren = numberOr(probe, "appChildren", -1);
  return bodyChildren == 0 || (bodyTextLength == 0 && (rootChildren == 0 || appChildren == 0));
}

}  // namespace orvel::startup_probe
