#include "url_scheme.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_support.h"

namespace orvel::host {
namespace {

constexpr wchar_t kScheme[] = L"Software\\Classes\\orvel";
constexpr wchar_t kCommand[] = L"Software\\Classes\\orvel\\shell\\open\\command";

std::wstring AsText(const test::RegistryValue& value) {
  return std::wstring(reinterpret_cast<const wchar_t*>(value.bytes.data()),
                      value.bytes.size() / sizeof(wchar_t));
}

std::wstring ThisExecutable() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

TEST(RegisterUrlSchemeTest, WritesTheThreeValuesWithTheirTerminators) {
  test::DeleteUserKey(kScheme);
  RegisterUrlScheme();

  struct Expected {
    const wchar_t* key;
    const wchar_t* name;
    std::wstring text;
  };
  const std::wstring command = L"\"" + ThisExecutable() + L"\" \"%1\"";
  const Expected expected[] = {
      {kScheme, nullptr, L"URL:Orvel Protocol"},
      {kScheme, L"URL Protocol", L""},
      {kCommand, nullptr, command},
  };
  for (const Expected& value : expected) {
    SCOPED_TRACE(testing::Message() << "value " << (value.name ? value.name : L"(default)"));
    const auto stored = test::ReadUserValue(value.key, value.name);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    // Characters plus the terminator, two bytes each: 38 and 2 for the first two.
    EXPECT_EQ(stored->bytes.size(), (value.text.size() + 1) * 2);
    EXPECT_EQ(AsText(*stored), value.text + L'\0');
  }
}

TEST(RegisterUrlSchemeTest, RewritesAStaleCommand) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kCommand, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t stale[] = L"\"C:\\old\\orvel.exe\" \"%1\"";
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(stale), sizeof(stale));
  RegCloseKey(key);

  RegisterUrlScheme();

  const auto stored = test::ReadUserValue(kCommand, nullptr);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(AsText(*stored), L"\"" + ThisExecutable() + L"\" \"%1\"" + L'\0');
}

}  // namespace
}  // namespace orvel::host
