#include "url_scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace orvel::host {
namespace {

constexpr char kDesktopFileName[] = "orvel.desktop";
constexpr char kSchemeHandlerKey[] = "x-scheme-handler/orvel";
constexpr char kDefaultsSection[] = "[Default Applications]";

// An absolute folder from the variable, else the fallback below $HOME.
QString xdgFolder(const char* variable, const char* fallbackBelowHome) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.trimmed().isEmpty() && QDir::isAbsolutePath(value)) return value;
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) return {};
  return home + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}

// Writes the file only when its content differs.
void writeIfChanged(const QString& path, const std::string& content) {
  QFile current(path);
  if (current.open(QIODevice::ReadOnly) && current.readAll() == QByteArray::fromStdString(content)) return;
  current.close();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(content.data(), static_cast<qint64>(content.size()));
  file.commit();
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string DesktopEntryText(const std::string& executablePath) {
  // A path with a character the Exec syntax reserves is quoted ("\"", "`",
  // "$" and "\" escaped, then every "\" doubled as a desktop-entry string);
  // a plain path is written bare, because simple launchers (xdg-open without
  // a desktop environment) take the first word of Exec as the program and
  // cannot read quotes. "%" is "%%" either way.
  static constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`=";
  bool quote = false;
  std::string program;
  for (const char c : executablePath) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    quote = quote || kReserved.find(c) != std::string_view::npos;
  }
  for (const char c : executablePath) {
    switch (c) {
      case '"': program += "\\\\\""; break;
      case '`': program += "\\\\`"; break;
      case '$': program += "\\\\$"; break;
      case '\\': program += "\\\\\\\\"; break;
      case '%': program += "%%"; break;
      default: program += c;
    }
  }
  if (quote) program = "\"" + program + "\"";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvel\n"
         "Exec=" + program + " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/orvel;\n";
}

std::string WithDefaultSchemeHandler(const std::string& mimeapps) {
  const std::string entry = std::string(kSchemeHandlerKey) + "=" + kDesktopFileName;
  std::istringstream input(mimeapps);
  std::string result;
  std::string line;
  bool inDefaults = false;
  bool written = false;
  while (std::getline(input, line)) {
    const std::string content = trimmed(line);
    if (!content.empty() && content.front() == '[') {
      if (inDefaults && !written) {
        result += entry + "\n";
        written = true;
      }
      inDefaults = content == kDefaultsSection;
    } else if (inDefaults && content.find('=') != std::string::npos &&
               trimmed(content.substr(0, content.find('='))) == kSchemeHandlerKey) {
      if (!written) result += entry + "\n";
      written = true;
      continue;
    }
    result += line + "\n";
  }
  if (inDefaults && !written) {
    result += entry + "\n";
    written = true;
  }
  if (!written) {
    // A new section, set off from the one before by a blank line.
    if (!result.empty() && result.compare(result.size() - std::min<std::size_t>(2, result.size()),
                                          std::string::npos, "\n\n") != 0) {
      result += "\n";
    }
    result += std::string(kDefaultsSection) + "\n" + entry + "\n";
  }
  return result;
}

void RegisterUrlScheme(const std::string& executablePath) {
  if (executablePath.empty() || executablePath.front() != '/') return;
  const std::string entry = DesktopEntryText(executablePath);
  if (entry.empty()) return;
  const QString dataHome = xdgFolder("XDG_DATA_HOME", ".local/share");
  const QString configHome = xdgFolder("XDG_CONFIG_HOME", ".config");
  if (dataHome.isEmpty() || configHome.isEmpty()) return;
  writeIfChanged(dataHome + QStringLiteral("/applications/") + QLatin1String(kDesktopFileName), entry);

  const QString mimeappsPath = configHome + QStringLiteral("/mimeapps.list");
  QFile mimeapps(mimeappsPath);
  std::string current;
  if (mimeapps.exists()) {
    if (!mimeapps.open(QIODevice::ReadOnly)) return;  // never overwrite what could not be read
    current = mimeapps.readAll().toStdString();
  }
  writeIfChanged(mimeappsPath, WithDefaultSchemeHandler(current));
}

std::string RunningExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

}  // namespace orvel::host
