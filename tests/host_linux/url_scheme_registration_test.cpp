/*
 * Covers the per-user registration of the orvel URL scheme. DesktopEntryText builds a desktop
 * entry with an escaped Exec line. WithDefaultSchemeHandler and WithoutDefaultSchemeHandler edit
 * mimeapps.list text. IsPerUserDesktopEntry recognises the entry the program itself writes.
 * SystemEntryRunsProgram decides whether the installed entry, found through XDG_DATA_DIRS and
 * PATH, launches the running program. RegisterUrlScheme combines them: it writes the files under
 * XDG_DATA_HOME and XDG_CONFIG_HOME, or takes them back once the package's entry already runs this
 * program. The environment is pointed at temporary folders through ScopedEnv or qputenv.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "scoped_env.h"
#include "url_scheme_registration.h"

namespace orvel::host {
namespace {

using orvel::testing::ScopedEnv;

// Creates the parent folder, everything before the last slash, first. Succeeds only if every byte
// of the content was written.
bool writeFile(const QString& path, const std::string& content) {
  QDir().mkpath(path.section('/', 0, -2));
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(content.data(), static_cast<qint64>(content.size())) ==
             static_cast<qint64>(content.size());
}

// A missing file reads as an empty string, so a removed entry compares equal to "".
std::string readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Mimics a package's entry. Its Icon and translated Name lines, and its lack of Terminal and
// NoDisplay, make it differ from DesktopEntryText's output, which IsPerUserDesktopEntry must
// notice.
std::string systemEntry(const std::string& exec) {
  return "[Desktop Entry]\nType=Application\nName=Orvel\nName[fa]=اورل\nExec=" + exec +
         "\nIcon=orvel\nMimeType=x-scheme-handler/orvel;\n";
}

// Cuts out the first Exec line without its newline. For example, "...\nExec=/a %u\nIcon..." gives
// "Exec=/a %u".
std::string execLine(const std::string& entry) {
  const auto start = entry.find("\nExec=");
  return entry.substr(start + 1, entry.find('\n', start + 1) - start - 1);
}

TEST(DesktopEntry, RegistersTheProgramForTheOrvelScheme) {
  // %u stands for the URL being opened, and NoDisplay keeps the entry out of application menus.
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
      {"/opt/اورل/orvel", "Exec=/opt/اورل/orvel %u"},
      {"/opt/100%/orvel", "Exec=/opt/100%%/orvel %u"},
      {"/opt/$x/orvel", "Exec=\"/opt/\\\\$x/orvel\" %u"},
      {"/opt/q\"/orvel", "Exec=\"/opt/q\\\\\"/orvel\" %u"},
      {"/opt/b\\s/orvel", "Exec=\"/opt/b\\\\\\\\s/orvel\" %u"},
  };
  for (const auto& c : cases) EXPECT_EQ(execLine(DesktopEntryText(c.path)), c.exec) << c.path;
  // A path containing a newline yields no entry text at all.
  EXPECT_EQ(DesktopEntryText("/opt/new\nline/orvel"), "");
}

// The cases cover the following. A missing section is added, after a blank line when other content
// precedes it. A key is appended at the end of an existing section, before the next header. A
// value with spaces around = is replaced. Input that is already set comes back unchanged.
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

// Removes only a line in [Default Applications] whose value is orvel.desktop alone, allowing
// surrounding spaces and one trailing semicolon. The same key in other sections, other handlers,
// and lists naming a second desktop file are all kept.
TEST(MimeappsList, TakesBackOnlyItsOwnDefault) {
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"ours alone", "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop\n",
       "[Default Applications]\n"},
      {"ours among others",
       "[Added Associations]\nx-scheme-handler/orvel=orvel.desktop;\n[Default Applications]\n"
       "text/html=firefox.desktop\n x-scheme-handler/orvel = orvel.desktop; \n[Other]\na=b\n",
       "[Added Associations]\nx-scheme-handler/orvel=orvel.desktop;\n[Default Applications]\n"
       "text/html=firefox.desktop\n[Other]\na=b\n"},
      {"the user's own choice", "[Default Applications]\nx-scheme-handler/orvel=other.desktop\n",
       "[Default Applications]\nx-scheme-handler/orvel=other.desktop\n"},
      {"ours and another", "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop;b.desktop;\n",
       "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop;b.desktop;\n"},
      {"outside the defaults", "[Other]\nx-scheme-handler/orvel=orvel.desktop\n",
       "[Other]\nx-scheme-handler/orvel=orvel.desktop\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutDefaultSchemeHandler(c.before), c.after) << c.name;
}

// Recognition is exact: an appended line or a second Exec line makes the entry foreign, while a
// quoted path still counts as the program's own.
TEST(DesktopEntry, RecognisesOnlyThePerUserEntryItWrites) {
  struct Case {
    const char* name;
    std::string text;
    bool ours;
  } cases[] = {
      {"plain path", DesktopEntryText("/opt/orvel/orvel"), true},
      {"quoted path", DesktopEntryText("/home/a b/orvel"), true},
      {"the package's entry", systemEntry("orvel %u"), false},
      {"edited by the user", DesktopEntryText("/opt/orvel/orvel") + "Icon=mine\n", false},
      {"two Exec lines",
       "[Desktop Entry]\nType=Application\nName=Orvel\nExec=/a %u\nExec=/b" +
           std::string(" %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/orvel;\n"),
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPerUserDesktopEntry(c.text), c.ours) << c.name;
}

// A system with data folders, a $PATH folder and the installed program, as
// the package lays them out.
class SystemEntry : public ::testing::Test {
 protected:
  // Lays out an executable at usr/lib/orvel/orvel and a usr/bin link to it, plus two programs
  // under opt whose paths need quoting and escaping.
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    ASSERT_TRUE(writeFile(program(), "#!/bin/sh\n"));
    QFile::setPermissions(program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QDir().mkpath(m_root.path() + "/usr/bin"));
    // The link target is relative to the link's own folder, so it resolves to usr/lib/orvel/orvel.
    // The first two cases depend on following it.
    ASSERT_TRUE(QFile::link("../lib/orvel/orvel", m_root.path() + "/usr/bin/orvel"));
    ASSERT_TRUE(writeFile(m_root.path() + "/opt/a b/orvel", "#!/bin/sh\n"));
    ASSERT_TRUE(writeFile(m_root.path() + "/opt/q\"$\\b%/orvel", "#!/bin/sh\n"));
  }

  QString program() const { return m_root.path() + "/usr/lib/orvel/orvel"; }
  QString path(const char* relative) const { return m_root.path() + "/" + relative; }

  QTemporaryDir m_root;
};

TEST_F(SystemEntry, IsTheHandlerOnlyWhenItRunsThisVeryProgram) {
  const std::string root = m_root.path().toStdString();
  struct Case {
    const char* name;
    std::string localEntry, systemEntry;  // Exec values; empty: no entry
    std::string running;                  // below the root
    bool expected;
  } cases[] = {
      {"the package: a name in $PATH, linked to the program", "", "orvel %u", "/usr/lib/orvel/orvel", true},
      {"an absolute path through the link", "", root + "/usr/bin/orvel %u", "/usr/lib/orvel/orvel", true},
      {"a quoted path", "", "\"" + root + "/opt/a b/orvel\" %u", "/opt/a b/orvel", true},
      {"escaped as the per-user entry escapes it", "",
       execLine(DesktopEntryText(root + "/opt/q\"$\\b%/orvel")).substr(5), "/opt/q\"$\\b%/orvel", true},
      {"another copy runs", "", "orvel %u", "/opt/a b/orvel", false},
      {"a name not in $PATH", "", "orvel-beta %u", "/usr/lib/orvel/orvel", false},
      {"a relative path", "", "usr/bin/orvel %u", "/usr/lib/orvel/orvel", false},
      {"an unclosed quote", "", "\"" + root + "/usr/bin/orvel %u", "/usr/lib/orvel/orvel", false},
      {"no system entry", "", "", "/usr/lib/orvel/orvel", false},
      {"an earlier folder's entry hides the package's", "/opt/other %u", "orvel %u",
       "/usr/lib/orvel/orvel", false},
  };
  // The folders are searched in order. PATH includes a folder that does not exist, and
  // XDG_DATA_DIRS a relative entry, so both kinds must be passed over. An entry in usr/local/share
  // shadows the one in usr/share, as the last case shows.
  const ScopedEnv searchPath("PATH", path("usr/bin") + ":" + path("nothing"));
  const ScopedEnv dataDirs("XDG_DATA_DIRS", path("usr/local/share") + ":relative:" + path("usr/share"));
  for (const auto& c : cases) {
    // Both entries are removed before every case, so one case's files cannot decide the next.
    QFile::remove(path("usr/local/share/applications/orvel.desktop"));
    QFile::remove(path("usr/share/applications/orvel.desktop"));
    if (!c.localEntry.empty()) {
      ASSERT_TRUE(writeFile(path("usr/local/share/applications/orvel.desktop"), systemEntry(c.localEntry)));
    }
    if (!c.systemEntry.empty()) {
      ASSERT_TRUE(writeFile(path("usr/share/applications/orvel.desktop"), systemEntry(c.systemEntry)));
    }
    // Each running path is taken below the temporary root.
    EXPECT_EQ(SystemEntryRunsProgram(root + c.running), c.expected) << c.name;
  }
}

TEST_F(SystemEntry, InstalledTheHostTakesBackThePerUserRegistration) {
  const ScopedEnv searchPath("PATH", path("usr/bin"));
  const ScopedEnv dataDirs("XDG_DATA_DIRS", path("usr/share"));
  const ScopedEnv dataHome("XDG_DATA_HOME", path("home/data"));
  const ScopedEnv configHome("XDG_CONFIG_HOME", path("home/config"));
  const QString userEntry = path("home/data/applications/orvel.desktop");
  const QString mimeapps = path("home/config/mimeapps.list");
  const std::string installed = program().toStdString();

  // Before the package: a start from a build folder registered itself.
  ASSERT_TRUE(writeFile(mimeapps, "[Default Applications]\ntext/html=firefox.desktop\n"));
  // No package entry exists yet, so the build folder's start writes the per-user entry.
  RegisterUrlScheme(path("build/bin/orvel").toStdString());
  ASSERT_TRUE(IsPerUserDesktopEntry(readFile(userEntry)));

  // The package is installed and its program starts: the package's entry is
  // the handler, nothing of the user's registration is left.
  ASSERT_TRUE(writeFile(path("usr/share/applications/orvel.desktop"), systemEntry("orvel %u")));
  // The package entry now runs this program, so the per-user entry is deleted and only the orvel
  // default is dropped, leaving the other line.
  RegisterUrlScheme(installed);
  EXPECT_FALSE(QFile::exists(userEntry));
  EXPECT_EQ(readFile(mimeapps), "[Default Applications]\ntext/html=firefox.desktop\n");
  // A second start finds nothing of its own to remove and writes nothing back.
  RegisterUrlScheme(installed);  // and nothing is written on later starts
  EXPECT_FALSE(QFile::exists(userEntry));

  // A build folder's start still registers itself (the last start wins, as
  // on Windows), and the installed program's next start takes it back.
  RegisterUrlScheme(path("build/bin/orvel").toStdString());
  EXPECT_TRUE(IsPerUserDesktopEntry(readFile(userEntry)));
  RegisterUrlScheme(installed);
  EXPECT_FALSE(QFile::exists(userEntry));

  // An entry of the user's own making stays, and with it their default.
  const std::string own = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/opt/mine %u\n";
  // This entry fails IsPerUserDesktopEntry, so it stays, and the default pointing at it stays too.
  ASSERT_TRUE(writeFile(userEntry, own));
  ASSERT_TRUE(writeFile(mimeapps, "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop\n"));
  RegisterUrlScheme(installed);
  EXPECT_EQ(readFile(userEntry), own);
  EXPECT_EQ(readFile(mimeapps), "[Default Applications]\nx-scheme-handler/orvel=orvel.desktop\n");
}

// Registration rewrites the Exec line when the program moves, and leaves a single default line
// instead of adding another.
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
  // The relative path is ignored, so the earlier registration survives untouched.
  EXPECT_EQ(execLine(read(desktop)), "Exec=/second/place/orvel %u");
  // Cleared so later tests do not inherit the temporary folders.
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace orvel::host
