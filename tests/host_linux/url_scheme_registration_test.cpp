#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "url_scheme_registration.h"

namespace orvel::host {
namespace {

std::string execLine(const std::string& entry) {
  const auto start = entry.find("\nExec=");
  return entry.substr(start + 1, entry.find('\n', start + 1) - start - 1);
}

TEST(DesktopEntry, RegistersTheProgramForTheOrvelScheme) {
  EXPECT_EQ(DesktopEntryText("/opt/orvel/orvel"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orvel\n"
            "Exec=/opt/orvel/orvel %u\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            "MimeType=x-scheme-handler/orvel;\n");
}

TEST(DesktopEntry, QuotesAndEscapesPathsWithReservedCharacters) {
  struct Case {
    std::string path, exec;
  } cases[] = {
      {"/home/a b/orvel", "Exec=\"/home/a b/orvel\" %u"},
      {"/opt/اورول/orvel", "Exec=/opt/اورول/orvel %u"},
      {"/opt/100%/orvel", "Exec=/opt/100%%/orvel %u"},
      {"/opt/$x/orvel", "Exec=\"/opt/\\\\$x/orvel\" %u"},
      {"/opt/q\"/orvel", "Exec=\"/opt/q\\\\\"/orvel\" %u"},
      {"/opt/b\\s/orvel", "Exec=\"/opt/b\\\\\\\\s/orvel\" %u"},
  };
  for (const auto& c : cases) EXPECT_EQ(execLine(DesktopEntryText(c.path)), c.exec) << c.path;
  EXPECT_EQ(DesktopEntryText("/opt/new\nline/orvel"), "");
}

TEST(MimeappsList, MakesOrvelTheDefaultHandlerAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"empty", "", "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop\n"},
      {"other section", "[Added Associations]\ntext/plain=vim.desktop;\n",
       "[Added Associations]\ntext/plain=vim.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/orvel=orvel.desktop\n"},
      {"other defaults", "[Default Applications]\ntext/html=firefox.desktop\n[Other]\na=b\n",
       "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/orvel=orvel.desktop\n[Other]\na=b\n"},
      {"another handler", "[Default Applications]\nx-scheme-handler/orvel = old.desktop\ntext/html=f.desktop\n",
       "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop\ntext/html=f.desktop\n"},
      {"already set", "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop\n",
       "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithDefaultSchemeHandler(c.before), c.after) << c.name;
}

TEST(UrlSchemeRegistration, WritesBothFilesAndFollowsTheProgramWhenItMoves) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  const auto read = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  };
  const QString desktop = home.path() + "/data/applications/orvel.desktop";
  const QString mimeapps = home.path() + "/config/mimeapps.list";

  RegisterUrlScheme("/first/place/orvel");
  EXPECT_EQ(execLine(read(desktop)), "Exec=/first/place/orvel %u");
  EXPECT_EQ(read(mimeapps), "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop\n");

  RegisterUrlScheme("/second/place/orvel");
  EXPECT_EQ(execLine(read(desktop)), "Exec=/second/place/orvel %u");
  EXPECT_EQ(read(mimeapps), "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop\n");

  // A relative path is no registration at all.
  RegisterUrlScheme("orvel");
  EXPECT_EQ(execLine(read(desktop)), "Exec=/second/place/orvel %u");
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace orvel::host
