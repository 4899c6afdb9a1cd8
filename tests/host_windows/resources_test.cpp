// The resources of the built orvel.exe, read from the file as a user's
// system would.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

class ResourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    m_path = orvel::test::ThisExecutableFolder() + L"\\orvel.exe";
    m_module = LoadLibraryExW(m_path.c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m_module, nullptr);
  }
  void TearDown() override {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  std::string resource(LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(m_module, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(m_module, found);
    return std::string(static_cast<const char*>(LockResource(loaded)),
                       SizeofResource(m_module, found));
  }

  std::wstring m_path;
  HMODULE m_module = nullptr;
};

TEST_F(ResourcesTest, IconGroup101HoldsSevenImages) {
  const std::string group = resource(MAKEINTRESOURCEW(101), RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u);
  const auto* words = reinterpret_cast<const WORD*>(group.data());
  EXPECT_EQ(words[1], 1);  // icon, not cursor
  EXPECT_EQ(words[2], 7);
}

TEST_F(ResourcesTest, ManifestAsksForPerMonitorV2AsInvokerOnWindows10) {
  const std::string manifest = resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
  for (const char* needle : {"<dpiAwareness", ">PerMonitorV2<", "level=\"asInvoker\"",
                             "uiAccess=\"false\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
  }
}

TEST_F(ResourcesTest, VersionResourceReads3_1_40Plus90InUsEnglish) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(m_path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(m_path.c_str(), 0, size, info.data()));

  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  EXPECT_EQ(translation->language, 0x0409);
  EXPECT_EQ(translation->codePage, 1252);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"FileVersion", L"3.1.40+90"}, {L"ProductVersion", L"3.1.40+90"},
      {L"FileDescription", L"Orvel"}, {L"ProductName", L"Orvel"},
      {L"InternalName", L"orvel"}};
  for (const auto& [name, expected] : strings) {
    wchar_t* value = nullptr;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value),
                               &length))
        << name;
    EXPECT_EQ(std::wstring(value), expected) << name;
  }
}

}  // namespace
