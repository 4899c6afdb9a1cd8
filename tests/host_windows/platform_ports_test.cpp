// The core's Windows platform ports in-process against Wine's registry and
// network stack (and, in downloads_test.cpp, its file system).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <windows.h>

#include <memory>

#include "platform/connectivity.h"
#include "platform/system_brightness.h"

namespace {

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void SetAppsUseLightTheme(DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

TEST(RegistryBrightness, ReadsTheSettingAndFollowsItsChanges) {
  SetAppsUseLightTheme(0);
  std::unique_ptr<orvel::platform::SystemBrightness> brightness(orvel::platform::SystemBrightness::createDefault());
  EXPECT_TRUE(brightness->isDark());

  std::vector<bool> changes;
  QObject::connect(brightness.get(), &orvel::platform::SystemBrightness::changed,
                   [&](bool dark) { changes.push_back(dark); });
  SetAppsUseLightTheme(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.empty(); }, 20000)) << "followed live";
  EXPECT_FALSE(brightness->isDark());
  SetAppsUseLightTheme(1);  // the same value again: no change
  SetAppsUseLightTheme(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() >= 2; }, 20000));
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  EXPECT_TRUE(brightness->isDark());
}

TEST(RegistryBrightness, WithoutTheValueTheSettingIsLight) {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
  std::unique_ptr<orvel::platform::SystemBrightness> brightness(orvel::platform::SystemBrightness::createDefault());
  EXPECT_FALSE(brightness->isDark());
}

TEST(AdapterConnectivity, ReportsTheAdaptersThatAreUp) {
  auto* connectivity = orvel::platform::systemConnectivity();
  ASSERT_NE(connectivity, nullptr) << "Windows has a connectivity service";
  const QList<orvel::platform::ConnectionKind> kinds = QCoro::waitFor(connectivity->checkConnectivity());
  ASSERT_FALSE(kinds.isEmpty());
  // [None] alone, or kinds without None: never both.
  EXPECT_TRUE(kinds == QList<orvel::platform::ConnectionKind>{orvel::platform::ConnectionKind::None} ||
              !kinds.contains(orvel::platform::ConnectionKind::None));
}

}  // namespace

bool runDownloadsTestChild(int argc, char** argv);  // downloads_test.cpp

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (runDownloadsTestChild(argc, argv)) return 0;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
