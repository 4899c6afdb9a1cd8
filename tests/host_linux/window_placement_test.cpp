#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "window_placement.h"

namespace orvel::host {
namespace {

const QPoint kDefaultOrigin(10, 10);
const QSize kDefaultSize(1280, 720);
const std::vector<ScreenArea> kOneScreen{{QRect(0, 0, 1600, 1000), 1.0}};
// A 144-DPI screen (1920 x 1080 device pixels) and a 192-DPI one right of it.
const std::vector<ScreenArea> kScaledScreens{{QRect(0, 0, 1280, 720), 1.5},
                                             {QRect(1280, 0, 960, 540), 2.0}};

StoredPlacement edges(int left, int top, int right, int bottom, std::optional<int> maximized = 0) {
  return {left, top, right, bottom, maximized};
}

struct LoadCase {
  const char* name;
  StoredPlacement stored;
  std::vector<ScreenArea> screens;
  InitialPlacement expected;
};

class PlacementLoading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(PlacementLoading, GivesTheStoredPlacementOnlyWhenItIsComplete_LargeEnoughAndOnAScreen) {
  const LoadCase& c = GetParam();
  const InitialPlacement got = PlacementFromStored(c.stored, c.screens, kDefaultOrigin, kDefaultSize);
  EXPECT_EQ(got.origin, c.expected.origin);
  EXPECT_EQ(got.size, c.expected.size);
  EXPECT_EQ(got.maximized, c.expected.maximized);
}

const InitialPlacement kDefaults{kDefaultOrigin, kDefaultSize, false};

INSTANTIATE_TEST_SUITE_P(
    Table, PlacementLoading,
    ::testing::Values(
        LoadCase{"nothing_stored", {}, kOneScreen, kDefaults},
        LoadCase{"valid", edges(100, 50, 1380, 770), kOneScreen, {{100, 50}, {1280, 720}, false}},
        LoadCase{"exactly_400_by_300", edges(0, 0, 400, 300), kOneScreen, {{0, 0}, {400, 300}, false}},
        LoadCase{"399_wide", edges(0, 0, 399, 300), kOneScreen, kDefaults},
        LoadCase{"299_high", edges(0, 0, 400, 299), kOneScreen, kDefaults},
        LoadCase{"inverted", edges(1380, 770, 100, 50), kOneScreen, kDefaults},
        LoadCase{"off_every_screen", edges(5000, 5000, 6280, 5720), kOneScreen, kDefaults},
        LoadCase{"partly_on_a_screen", edges(1500, 900, 2780, 1620), kOneScreen, {{1500, 900}, {1280, 720}, false}},
        LoadCase{"maximized", edges(100, 50, 1380, 770, 1), kOneScreen, {{100, 50}, {1280, 720}, true}},
        LoadCase{"maximized_other_than_1", edges(100, 50, 1380, 770, 2), kOneScreen, {{100, 50}, {1280, 720}, false}},
        LoadCase{"maximized_without_edges", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1}, kOneScreen, kDefaults},
        LoadCase{"bottom_missing", {100, 50, 1380, std::nullopt, 1}, kOneScreen, kDefaults},
        LoadCase{"scaled_by_1.5", edges(300, 150, 2220, 1230), kScaledScreens, {{200, 100}, {1280, 720}, false}},
        LoadCase{"truncated_toward_zero", edges(301, 151, 1002, 602), kScaledScreens, {{200, 100}, {467, 300}, false}},
        LoadCase{"on_the_second_screen", edges(1380, 100, 2180, 700), kScaledScreens, {{1330, 50}, {400, 300}, false}}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) if (c == '.') c = '_';
      return name;
    });

TEST(PlacementSaving, StoresDevicePixelsOfTheNormalRectangleOnlyWhenValid) {
  const auto stored = PlacementToStore(QRect(200, 100, 1280, 720), true, kScaledScreens);
  ASSERT_TRUE(stored);
  EXPECT_EQ((std::vector<int>{*stored->left, *stored->top, *stored->right, *stored->bottom, *stored->maximized}),
            (std::vector<int>{300, 150, 2220, 1230, 1}));
  // Loading what was saved gives the same logical placement back.
  const InitialPlacement loaded = PlacementFromStored(*stored, kScaledScreens, kDefaultOrigin, kDefaultSize);
  EXPECT_EQ(loaded.origin, QPoint(200, 100));
  EXPECT_EQ(loaded.size, QSize(1280, 720));

  EXPECT_FALSE(PlacementToStore(QRect(0, 0, 399, 500), false, kOneScreen));
  EXPECT_FALSE(PlacementToStore(QRect(0, 0, 500, 299), false, kOneScreen));
  EXPECT_FALSE(PlacementToStore(QRect(4000, 4000, 800, 600), false, kOneScreen));
  // 300 logical units are 450 device pixels at 1.5: the minimum is in device pixels.
  EXPECT_TRUE(PlacementToStore(QRect(0, 0, 300, 200), false, kScaledScreens));
}

TEST(PlacementFile, SavesTheFiveValuesAndLoadsThemBack) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  EXPECT_EQ(OrvelSettingsPath(), config.path() + "/Orvel/Orvel.ini");
  const InitialPlacement none = LoadWindowPlacement(kDefaultOrigin, kDefaultSize);
  EXPECT_EQ(none.origin, kDefaultOrigin);
  EXPECT_FALSE(none.maximized);

  SaveWindowPlacement(QRect(20, 30, 500, 400), true);
  QSettings file(OrvelSettingsPath(), QSettings::IniFormat);
  EXPECT_EQ(file.value("WindowState/Left").toInt(), 20);
  EXPECT_EQ(file.value("WindowState/Bottom").toInt(), 430);
  EXPECT_EQ(file.value("WindowState/Maximized").toInt(), 1);
  const InitialPlacement loaded = LoadWindowPlacement(kDefaultOrigin, kDefaultSize);
  EXPECT_EQ(loaded.origin, QPoint(20, 30));
  EXPECT_EQ(loaded.size, QSize(500, 400));
  EXPECT_TRUE(loaded.maximized);

  // An invalid placement leaves the earlier values in place.
  SaveWindowPlacement(QRect(0, 0, 399, 400), false);
  EXPECT_EQ(LoadWindowPlacement(kDefaultOrigin, kDefaultSize).origin, QPoint(20, 30));
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace orvel::host
