#include "hresult_error.h"

namespace orvel::plugins::webview2 {
namespace {

std::string message(const QString& step, HRESULT code) {
  QString text = step + QStringLiteral(" failed: ");
  const QString description = hresultDescription(code);
  if (!description.isEmpty()) text += description + QLatin1Char(' ');
  text += QLatin1Char('(') + hresultCode(code) + QLatin1Char(')');
  return text.toStdString();
}

}  // namespace

HResultError::HResultError(const QString& step, HRESULT code)
    : std::runtime_error(message(step, code)), m_code(code) {}

QString hresultCode(HRESULT code) {
  return QStringLiteral("0x%1").arg(static_cast<quint32>(code), 8, 16, QLatin1Char('0'));
}

QString hresultDescription(HRESULT code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  QString text;
  if (length > 0 && buffer != nullptr)
    text = QString::fromWCharArray(buffer, static_cast<int>(length)).trimmed();
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

}  // namespace orvel::plugins::webview2
