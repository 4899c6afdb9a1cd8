#include "native_log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "test_support.h"

namespace orvel::host {
namespace {

// Points LOCALAPPDATA at a fresh folder for the test and puts it back after.
class NativeLogTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t previous[32767] = {};
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", previous, 32767);
    if (length > 0) m_previous = previous;
    m_folder = test::MakeScratchFolder(L"native-log");
    SetEnvironmentVariableW(L"LOCALAPPDATA", m_folder.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"LOCALAPPDATA", m_previous.empty() ? nullptr : m_previous.c_str());
  }
  std::wstring logPath() const { return m_folder + L"\\Orvel\\logs\\host-native.log"; }
  std::string prefixPattern() const {
    return "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2} pid=" +
           std::to_string(GetCurrentProcessId()) + " ";
  }

  std::wstring m_folder;
  std::wstring m_previous;
};

TEST_F(NativeLogTest, CreatesBothFoldersAndWritesOneCrLfLine) {
  WriteNativeLog(L"Running executable: C:\\Apps\\orvel.exe");
  const std::string text = test::ReadFileBytes(logPath());
  EXPECT_TRUE(std::regex_match(
      text, std::regex(prefixPattern() + "Running executable: C:\\\\Apps\\\\orvel\\.exe\r\n")))
      << text;
}

TEST_F(NativeLogTest, AppendsAfterExistingContent) {
  WriteNativeLog(L"first");
  WriteNativeLog(L"second");
  const std::string text = test::ReadFileBytes(logPath());
  EXPECT_TRUE(std::regex_match(
      text, std::regex(prefixPattern() + "first\r\n" + prefixPattern() + "second\r\n")))
      << text;
}

TEST_F(NativeLogTest, WritesPersianAsUtf8AndLineBreaksUnchanged) {
  WriteNativeLog(L"C:\\\x067E\x0648\x0634\x0647\\orvel.exe\nnext");
  const std::string text = test::ReadFileBytes(logPath());
  EXPECT_NE(text.find("C:\\\xD9\xBE\xD9\x88\xD8\xB4\xD9\x87\\orvel.exe\nnext\r\n"),
            std::string::npos)
      << text;
}

TEST_F(NativeLogTest, UnpairedSurrogateAddsNoLine) {
  WriteNativeLog(L"kept");
  const std::string before = test::ReadFileBytes(logPath());
  WriteNativeLog(L"bad \xD800 text");
  EXPECT_EQ(test::ReadFileBytes(logPath()), before);
}

TEST_F(NativeLogTest, UnsetOrOverlongLocalAppDataWritesNothing) {
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  WriteNativeLog(L"dropped");
  // 300 characters: too long for the 260-character buffer; a cut value must
  // not be used as a folder.
  const std::wstring overlong = m_folder + L"\\" + std::wstring(300 - m_folder.size() - 1, L'x');
  SetEnvironmentVariableW(L"LOCALAPPDATA", overlong.c_str());
  WriteNativeLog(L"dropped");
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((m_folder + L"\\*").c_str(), &entry);
  int entries = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") ++entries;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  EXPECT_EQ(entries, 0);
}

}  // namespace
}  // namespace orvel::host
