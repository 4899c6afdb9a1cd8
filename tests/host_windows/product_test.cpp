// The Windows product of bin/ (orvel.exe, the engine over Qt, the core
// data/app.so, the deployed DLLs) started as a user would, watched from
// outside through its logs, the registry, the credential store and its
// window.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>
#include <wincred.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using orvel::test::HostProcess;

constexpr wchar_t kPlacementKey[] = L"Software\\Orvel\\WindowState";
constexpr wchar_t kSchemeKey[] = L"Software\\Classes\\orvel";
constexpr wchar_t kMachineKey[] = L"SOFTWARE\\Microsoft\\SQMClient";

std::wstring ProductFolder() {
  wchar_t full[MAX_PATH] = {};
  GetFullPathNameW((orvel::test::ThisExecutableFolder() + L"\\..\\bin").c_str(), MAX_PATH, full, nullptr);
  return full;
}

void SetMachineId(const std::optional<std::wstring>& id) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  if (id) {
    RegSetValueExW(key, L"MachineId", 0, REG_SZ, reinterpret_cast<const BYTE*>(id->c_str()),
                   static_cast<DWORD>((id->size() + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key, L"MachineId");
  }
  RegCloseKey(key);
}

// The values of the credential store whose text starts with "v2_": the
// device identifiers the client kept there.
std::vector<std::string> StoredDeviceIds() {
  std::vector<std::string> ids;
  DWORD count = 0;
  PCREDENTIALW* credentials = nullptr;
  if (!CredEnumerateW(nullptr, 0, &count, &credentials)) return ids;
  for (DWORD i = 0; i < count; ++i) {
    const std::string blob(reinterpret_cast<const char*>(credentials[i]->CredentialBlob),
                           credentials[i]->CredentialBlobSize);
    if (blob.rfind("v2_", 0) == 0) ids.push_back(blob);
  }
  CredFree(credentials);
  return ids;
}

void ForgetStoredDeviceIds() {
  DWORD count = 0;
  PCREDENTIALW* credentials = nullptr;
  if (!CredEnumerateW(nullptr, 0, &count, &credentials)) return;
  std::vector<std::pair<std::wstring, DWORD>> doomed;
  for (DWORD i = 0; i < count; ++i) {
    const std::string blob(reinterpret_cast<const char*>(credentials[i]->CredentialBlob),
                           credentials[i]->CredentialBlobSize);
    if (blob.rfind("v2_", 0) == 0) doomed.emplace_back(credentials[i]->TargetName, credentials[i]->Type);
  }
  CredFree(credentials);
  for (const auto& [target, type] : doomed) CredDeleteW(target.c_str(), type, 0);
}

// "v2_" and the hex SHA-256 of "orvel_app:windows:<id in lower case>".
std::string ExpectedDeviceId(const std::string& machineId) {
  std::string material = "orvel_app:windows:";
  for (char c : machineId) material.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  BYTE digest[32] = {};
  DWORD size = sizeof(digest);
  CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
  CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash);
  CryptHashData(hash, reinterpret_cast<const BYTE*>(material.data()), static_cast<DWORD>(material.size()), 0);
  CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0);
  CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  static const char kHex[] = "0123456789abcdef";
  std::string id = "v2_";
  for (BYTE b : digest) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 15]);
  }
  return id;
}

// Each test: the product with its own LOCALAPPDATA, no saved placement and
// no other instance running.
class ProductTest : public testing::Test {
 protected:
  void SetUp() override {
    orvel::test::DeleteUserKey(kPlacementKey);
    ASSERT_EQ(FindWindowW(L"ORVEL_HOST_WINDOW", nullptr), nullptr) << "a host is still running";
  }
  void TearDown() override { orvel::test::DeleteUserKey(kPlacementKey); }

  // Every start gets a LOCALAPPDATA of its own, so the logs read are that
  // start's (the logs below are m_localAppData's, the latest start's).
  HostProcess::Options Options(std::vector<std::wstring> arguments = {}) {
    static int starts = 0;
    m_localAppData = orvel::test::MakeScratchFolder(L"product-local-app-data-" + std::to_wstring(++starts));
    HostProcess::Options options;
    options.folder = ProductFolder();
    options.arguments = std::move(arguments);
    options.environment = {{L"LOCALAPPDATA", m_localAppData}};
    return options;
  }
  std::string StartupLog() const {
    return orvel::test::ReadFileBytes(m_localAppData + L"\\Orvel\\logs\\startup.log");
  }
  std::string NativeLog() const {
    return orvel::test::ReadFileBytes(m_localAppData + L"\\Orvel\\logs\\host-native.log");
  }
  // The product under Wine starts a Qt application and the core: a limit
  // well above a loaded machine's start, only against hanging.
  bool WaitForLog(const std::string& text) {
    return orvel::test::WaitUntil([&] { return StartupLog().find(text) != std::string::npos; }, 90);
  }
  // Starts the product and waits until the home page has checked for the
  // browser runtime (Wine has none).
  void StartToHomePage(HostProcess& host) {
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(WaitForLog("Microsoft Edge WebView2 runtime not found.")) << StartupLog();
    ASSERT_NE(host.WaitForVisibleWindow(), nullptr) << StartupLog();
  }

  std::wstring m_localAppData;
};

TEST_F(ProductTest, StartsThroughTheSplashPageToTheFailureScreenForTheMissingBrowser) {
  HostProcess host(Options());
  StartToHomePage(host);

  // The start-up, in order, through the splash page to the home page.
  const std::string log = StartupLog();
  const std::vector<std::string> inOrder = {
      " ===== Orvel startup session =====",
      "UI binding initialized.",
      "Environment configuration loaded for ",
      "Running application root.",
      "Splash page rendered; loading startup metadata.",
      "Startup metadata ready for app version ",
      "Home page initialized for ",
      "Checking Microsoft Edge WebView2 runtime.",
      "Microsoft Edge WebView2 runtime not found.",
  };
  size_t at = 0;
  for (const std::string& line : inOrder) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found + line.size();
  }
  EXPECT_EQ(log.find("Environment configuration failed."), std::string::npos) << log;

  // The failure screen comes from the loader's own answer (Wine has no
  // WebView2 runtime), not from a missing browser plug-in.
  ASSERT_TRUE(WaitForLog("Native Windows WebView2 host failed.")) << StartupLog();
  const std::string failed = StartupLog();
  EXPECT_NE(failed.find("Creating the WebView2 environment failed"), std::string::npos) << failed;
  EXPECT_NE(failed.find("0x80070002"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("The in-app browser is not available."), std::string::npos) << failed;
  HWND window = orvel::test::FindHostWindow(host.pid());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));

  // The native log: one line for this start, with the running executable.
  const std::string native = NativeLog();
  EXPECT_NE(native.find(" pid=" + std::to_string(host.pid()) + " Running executable: "), std::string::npos)
      << native;
  EXPECT_NE(native.find("\\bin\\orvel.exe\r\n"), std::string::npos) << native;

  // The home page has no web page to take a title from: the window carries
  // the product's name, as the core asked through the engine.
  wchar_t title[32] = {};
  ASSERT_TRUE(orvel::test::WaitUntil(
      [&] {
        GetWindowTextW(window, title, 32);
        return std::wstring(title) == L"Orvel";
      },
      30))
      << "title: " << std::wstring(title);

  EXPECT_EQ(host.Close(), 0u);
}

// Puts something else (or nothing) in place of bin\WebView2Loader.dll for
// the life of the object.
class LoaderReplaced {
 public:
  explicit LoaderReplaced(const std::optional<std::string>& content)
      : m_loader(ProductFolder() + L"\\WebView2Loader.dll"), m_aside(m_loader + L".aside") {
    m_moved = MoveFileExW(m_loader.c_str(), m_aside.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    if (!content) return;
    HANDLE file = CreateFileW(m_loader.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, content->data(), static_cast<DWORD>(content->size()), &written, nullptr);
    CloseHandle(file);
  }
  ~LoaderReplaced() {
    DeleteFileW(m_loader.c_str());
    if (m_moved) MoveFileExW(m_aside.c_str(), m_loader.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  bool moved() const { return m_moved; }

 private:
  std::wstring m_loader, m_aside;
  bool m_moved = false;
};

// A missing or damaged loader: the program starts all the same and ends
// on the failure screen, with the reason in the log.
TEST_F(ProductTest, AMissingOrDamagedLoaderEndsOnTheFailureScreen) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    const char* code;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "0x8007007e"},
      {"damaged", std::string("MZ this is not a library"), "0x800700c1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderReplaced replaced(c.content);
    ASSERT_TRUE(replaced.moved());
    HostProcess host(Options());
    StartToHomePage(host);
    ASSERT_TRUE(WaitForLog("Native Windows WebView2 host failed.")) << StartupLog();
    const std::string log = StartupLog();
    EXPECT_NE(log.find("Creating the WebView2 environment failed"), std::string::npos) << log;
    EXPECT_NE(log.find(c.code), std::string::npos) << log;
    EXPECT_EQ(host.Close(), 0u);
  }
}

TEST_F(ProductTest, RegistersTheSchemeAndLogsTheExecutableOncePerStart) {
  orvel::test::DeleteUserKey(kSchemeKey);
  const std::wstring exe = ProductFolder() + L"\\orvel.exe";
  for (int start = 0; start < 2; ++start) {
    HostProcess host(Options());
    StartToHomePage(host);
    EXPECT_EQ(host.Close(), 0u);
    const std::string native = NativeLog();
    size_t lines = 0;
    for (size_t at = native.find("\r\n"); at != std::string::npos; at = native.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 1u) << native;
    EXPECT_NE(native.find(" pid=" + std::to_string(host.pid()) + " Running executable: "), std::string::npos);
  }
  const auto command = orvel::test::ReadUserValue(L"Software\\Classes\\orvel\\shell\\open\\command", nullptr);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(command->bytes.data())), L"\"" + exe + L"\" \"%1\"");
}

TEST_F(ProductTest, ASecondStartBringsTheFirstForwardAndEndsWith0) {
  HostProcess first(Options());
  StartToHomePage(first);
  HWND window = orvel::test::FindHostWindow(first.pid());
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  orvel::test::DeleteUserKey(kSchemeKey);

  const std::wstring firstLogs = m_localAppData;
  HostProcess second(Options());
  EXPECT_EQ(second.WaitForExit(), 0u);
  EXPECT_TRUE(orvel::test::WaitUntil([&] { return IsWindowVisible(window) && !IsIconic(window); }));
  EXPECT_TRUE(orvel::test::UserKeyExists(kSchemeKey)) << "registered before the single-instance check";
  EXPECT_EQ(orvel::test::ReadFileBytes(m_localAppData + L"\\Orvel\\logs\\startup.log"), "")
      << "no core in the second start";
  m_localAppData = firstLogs;
  EXPECT_EQ(first.Close(), 0u);
}

TEST_F(ProductTest, ASecondStartHandsItsLinkToTheFirstWhoseCoreReceivesIt) {
  HostProcess first(Options());
  StartToHomePage(first);
  ASSERT_EQ(StartupLog().find("Received app link"), std::string::npos);
  HWND window = orvel::test::FindHostWindow(first.pid());
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  orvel::test::DeleteUserKey(kSchemeKey);

  const std::wstring firstLogs = m_localAppData;
  HostProcess second(Options({L"orvel://open/courses/12?tab=2"}));
  EXPECT_EQ(second.WaitForExit(), 0u) << "the link was taken";
  EXPECT_FALSE(orvel::test::UserKeyExists(kSchemeKey)) << "a hand-off touches nothing else";
  EXPECT_TRUE(orvel::test::WaitUntil([&] { return !IsIconic(window); })) << "brought forward";
  m_localAppData = firstLogs;
  // Logged by the first instance's core, in its safe form (no query).
  EXPECT_TRUE(WaitForLog("Received app link orvel://open/courses/12.")) << StartupLog();
  EXPECT_EQ(StartupLog().find("tab=2"), std::string::npos);
  EXPECT_EQ(first.Close(), 0u);
}

TEST_F(ProductTest, ALinkOnTheFirstStartReachesTheCore) {
  HostProcess host(Options({L"orvel://open/courses/12?tab=2"}));
  StartToHomePage(host);
  EXPECT_TRUE(WaitForLog("Received app link orvel://open/courses/12.")) << StartupLog();
  EXPECT_EQ(host.Close(), 0u);
}

TEST_F(ProductTest, DeviceIdComesFromTheMachineIdentifierElseTheCredentialStoreAndStays) {
  // The client keeps the identifier in the background: each start waits
  // until the store holds what it should before closing the program.
  const auto startAndStop = [&](const std::function<bool()>& kept) {
    HostProcess host(Options());
    StartToHomePage(host);
    EXPECT_TRUE(orvel::test::WaitUntil(kept, 90));
    EXPECT_EQ(host.Close(), 0u);
  };
  const auto one = [] { return StoredDeviceIds().size() == 1; };

  // A fresh prefix has no machine identifier: a new identifier is made and
  // kept in the credential store, and the next start reads it from there.
  SetMachineId(std::nullopt);
  ForgetStoredDeviceIds();
  startAndStop(one);
  const std::vector<std::string> made = StoredDeviceIds();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].size(), 3u + 64u);
  startAndStop(one);
  EXPECT_EQ(StoredDeviceIds(), made) << "the same on the next start";

  // With a machine identifier, the identifier is derived from it.
  const std::string machineId = "{6F1A2B3C-4D5E-6F70-8192-A3B4C5D6E7F8}";
  SetMachineId(std::wstring(machineId.begin(), machineId.end()));
  const auto derived = [&] {
    return StoredDeviceIds() == std::vector<std::string>{ExpectedDeviceId(machineId)};
  };
  startAndStop(derived);
  EXPECT_EQ(StoredDeviceIds(), std::vector<std::string>{ExpectedDeviceId(machineId)});
  startAndStop(derived);
  EXPECT_EQ(StoredDeviceIds(), std::vector<std::string>{ExpectedDeviceId(machineId)});
  SetMachineId(std::nullopt);
}

TEST_F(ProductTest, ReopensWithThePlacementItSavedInTheRegistry) {
  {
    HostProcess host(Options());
    StartToHomePage(host);
    HWND window = orvel::test::FindHostWindow(host.pid());
    ASSERT_NE(window, nullptr);
    SetWindowPos(window, nullptr, 140, 90, 900, 640, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(host.Close(), 0u);
  }
  EXPECT_EQ(orvel::test::ReadUserDword(kPlacementKey, L"Left"), 140u);
  EXPECT_EQ(orvel::test::ReadUserDword(kPlacementKey, L"Right"), 1040u);

  HostProcess again(Options());
  StartToHomePage(again);
  HWND window = orvel::test::FindHostWindow(again.pid());
  ASSERT_NE(window, nullptr);
  RECT rect = {};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 140);
  EXPECT_EQ(rect.top, 90);
  EXPECT_EQ(rect.right, 1040);
  EXPECT_EQ(rect.bottom, 730);
  EXPECT_EQ(again.Close(), 0u);
}

}  // namespace
