#include "url_scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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
// What DesktopEntryText writes before and after the Exec value.
constexpr std::string_view kPerUserEntryHead =
    "[Desktop Entry]\nType=Application\nName=Orvel\nExec=";
constexpr std::string_view kPerUserEntryTail =
    " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/orvel;\n";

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

std::string readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// The program of an Exec value: its first word, unquoted ("\" escapes the
// next character inside quotes), after the value's own "\\" escapes, with
// "%%" read as "%"; empty when it cannot be read.
std::string execProgram(const std::string& exec) {
  std::string value;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char next = i + 1 < exec.size() ? exec[i + 1] : '\0';
    if (exec[i] != '\\') {
      value += exec[i];
      continue;
    }
    switch (next) {
      case 's': value += ' '; break;
      case 't': value += '\t'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case '\\': value += '\\'; break;
      default: value += '\\'; continue;  // an escape of the Exec quoting, read below
    }
    ++i;
  }
  std::string program;
  if (!value.empty() && value.front() == '"') {
    std::size_t i = 1;
    for (; i < value.size() && value[i] != '"'; ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      program += value[i];
    }
    if (i == value.size()) return {};  // no closing quote
  } else {
    program = value.substr(0, value.find_first_of(" \t"));
  }
  // "%%" is a literal "%"; any other field code is no part of a path.
  std::string path;
  for (std::size_t i = 0; i < program.size(); ++i) {
    if (program[i] == '%' && (i + 1 == program.size() || program[++i] != '%')) return {};
    path += program[i];
  }
  return path;
}

// The Exec value of the [Desktop Entry] group; empty without one.
std::string execValue(const std::string& entry) {
  std::istringstream input(entry);
  std::string line;
  bool inEntry = false;
  while (std::getline(input, line)) {
    const std::string content = trimmed(line);
    if (!content.empty() && content.front() == '[') {
      inEntry = content == "[Desktop Entry]";
    } else if (inEntry && content.find('=') != std::string::npos &&
               trimmed(content.substr(0, content.find('='))) == "Exec") {
      return trimmed(content.substr(content.find('=') + 1));
    }
  }
  return {};
}

// Takes back the per-user registration an earlier start wrote: the entry
// when it is the host's own, and then the default line naming it. A
// per-user orvel.desktop the user wrote stays, and with it their default.
void removePerUserRegistration(const QString& dataHome, const QString& configHome) {
  const QString entryPath = dataHome + QStringLiteral("/applications/") + QLatin1String(kDesktopFileName);
  if (QFileInfo::exists(entryPath)) {
    if (!IsPerUserDesktopEntry(readAll(entryPath))) return;
    if (!QFile::remove(entryPath)) return;
  }
  const QString mimeappsPath = configHome + QStringLiteral("/mimeapps.list");
  QFile mimeapps(mimeappsPath);
  if (!mimeapps.exists() || !mimeapps.open(QIODevice::ReadOnly)) return;
  const std::string current = mimeapps.readAll().toStdString();
  mimeapps.close();
  const std::string without = WithoutDefaultSchemeHandler(current);
  if (without != current) writeIfChanged(mimeappsPath, without);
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

std::string WithoutDefaultSchemeHandler(const std::string& mimeapps) {
  std::istringstream input(mimeapps);
  std::string result;
  std::string line;
  bool inDefaults = false;
  while (std::getline(input, line)) {
    const std::string content = trimmed(line);
    const auto equals = content.find('=');
    if (!content.empty() && content.front() == '[') {
      inDefaults = content == kDefaultsSection;
    } else if (inDefaults && equals != std::string::npos &&
               trimmed(content.substr(0, equals)) == kSchemeHandlerKey) {
      // A list of handlers ("a.desktop;b.desktop;") that names only ours.
      std::istringstream handlers(content.substr(equals + 1));
      std::string handler;
      bool ours = false;
      bool other = false;
      while (std::getline(handlers, handler, ';')) {
        handler = trimmed(handler);
        if (handler.empty()) continue;
        (handler == kDesktopFileName ? ours : other) = true;
      }
      if (ours && !other) continue;
    }
    result += line + "\n";
  }
  return result;
}

bool IsPerUserDesktopEntry(const std::string& text) {
  if (text.size() <= kPerUserEntryHead.size() + kPerUserEntryTail.size()) return false;
  const std::size_t tailStart = text.size() - kPerUserEntryTail.size();
  return text.compare(0, kPerUserEntryHead.size(), kPerUserEntryHead) == 0 &&
         text.compare(tailStart, kPerUserEntryTail.size(), kPerUserEntryTail) == 0 &&
         // The Exec value is one line: the first line break after it is the tail's.
         text.find('\n', kPerUserEntryHead.size()) == tailStart + kPerUserEntryTail.find('\n');
}

bool SystemEntryRunsProgram(const std::string& executablePath) {
  const QString running = QFileInfo(QString::fromStdString(executablePath)).canonicalFilePath();
  if (running.isEmpty()) return false;
  QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  if (dataDirs.isEmpty()) dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
  for (const QString& folder : dataDirs) {
    if (!QDir::isAbsolutePath(folder)) continue;
    const QString entryPath = folder + QStringLiteral("/applications/") + QLatin1String(kDesktopFileName);
    if (!QFileInfo::exists(entryPath)) continue;
    // The first entry found is the one the desktop uses.
    const QString program = QString::fromStdString(execProgram(execValue(readAll(entryPath))));
    if (program.isEmpty()) return false;
    const QString found = program.contains(QLatin1Char('/'))
                              ? (QDir::isAbsolutePath(program) ? program : QString())
                              : QStandardPaths::findExecutable(program);
    return !found.isEmpty() && QFileInfo(found).canonicalFilePath() == running;
  }
  return false;
}

void RegisterUrlScheme(const std::string& executablePath) {
  if (executablePath.empty() || executablePath.front() != '/') return;
  const QString dataHome = xdgFolder("XDG_DATA_HOME", ".local/share");
  const QString configHome = xdgFolder("XDG_CONFIG_HOME", ".config");
  if (dataHome.isEmpty() || configHome.isEmpty()) return;
  if (SystemEntryRunsProgram(executablePath)) {
    removePerUserRegistration(dataHome, configHome);
    return;
  }
  const std::string entry = DesktopEntryText(executablePath);
  if (entry.empty()) return;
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
