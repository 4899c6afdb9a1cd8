#include "window_placement.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "test_support.h"
#include "win32_window.h"

namespace orvel::host {
namespace {

constexpr wchar_t kKey[] = L"Software\\Orvel\\WindowState";
constexpr Point kOrigin{10, 10};
constexpr Size kSize{1280, 720};

// The fake engine answers every monitor's DPI from ORVEL_FAKE_DPI.
void SetMonitorDpi(int dpi) {
  SetEnvironmentVariableA("ORVEL_FAKE_DPI", std::to_string(dpi).c_str());
}

struct Stored {
  std::optional<DWORD> left, top, right, bottom, maximized;
};

void Store(const Stored& stored) {
  test::DeleteUserKey(kKey);
  const std::pair<const wchar_t*, std::optional<DWORD>> values[] = {
      {L"Left", stored.left},     {L"Top", stored.top},
      {L"Right", stored.right},   {L"Bottom", stored.bottom},
      {L"Maximized", stored.maximized}};
  for (const auto& [name, value] : values) {
    if (value) test::WriteUserDword(kKey, name, *value);
  }
}

struct LoadCase {
  const char* name;
  bool keyExists;
  Stored stored;
  int dpi;
  InitialPlacement expected;
};

const InitialPlacement kDefaults{kOrigin, kSize, false};
DWORD Signed(LONG value) { return static_cast<DWORD>(value); }

class LoadWindowPlacementTest : public testing::TestWithParam<LoadCase> {
 protected:
  void TearDown() override {
    SetEnvironmentVariableA("ORVEL_FAKE_DPI", nullptr);
    test::DeleteUserKey(kKey);
  }
};

TEST_P(LoadWindowPlacementTest, Loads) {
  const LoadCase& c = GetParam();
  if (c.keyExists) {
    Store(c.stored);
  } else {
    test::DeleteUserKey(kKey);
  }
  SetMonitorDpi(c.dpi);
  const InitialPlacement loaded = LoadWindowPlacement(kOrigin, kSize);
  EXPECT_EQ(loaded.origin.x, c.expected.origin.x);
  EXPECT_EQ(loaded.origin.y, c.expected.origin.y);
  EXPECT_EQ(loaded.size.width, c.expected.size.width);
  EXPECT_EQ(loaded.size.height, c.expected.size.height);
  EXPECT_EQ(loaded.maximized, c.expected.maximized);
}

INSTANTIATE_TEST_SUITE_P(
    Registry, LoadWindowPlacementTest,
    testing::Values(
        LoadCase{"no_key", false, {}, 96, kDefaults},
        LoadCase{"valid", true, {100, 50, 900, 650, 0}, 96, {{100, 50}, {800, 600}, false}},
        LoadCase{"valid_maximized", true, {100, 50, 900, 650, 1}, 96,
                 {{100, 50}, {800, 600}, true}},
        LoadCase{"maximized_other_than_1", true, {100, 50, 900, 650, 2}, 96,
                 {{100, 50}, {800, 600}, false}},
        LoadCase{"maximized_missing_reads_0", true, {100, 50, 900, 650, std::nullopt}, 96,
                 {{100, 50}, {800, 600}, false}},
        LoadCase{"exactly_400_by_300", true, {0, 0, 400, 300, 0}, 96, {{0, 0}, {400, 300}, false}},
        LoadCase{"width_399", true, {100, 50, 499, 650, 0}, 96, kDefaults},
        LoadCase{"height_299", true, {100, 50, 900, 349, 0}, 96, kDefaults},
        LoadCase{"inverted_rectangle", true, {900, 650, 100, 50, 0}, 96, kDefaults},
        LoadCase{"off_every_monitor", true, {30000, 30000, 31000, 31000, 0}, 96, kDefaults},
        LoadCase{"left_of_every_monitor", true,
                 {Signed(-3000), 100, Signed(-2000), 900, 0}, 96, kDefaults},
        LoadCase{"maximized_without_edges", true,
                 {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1}, 96, kDefaults},
        LoadCase{"bottom_missing", true, {100, 50, 900, std::nullopt, 1}, 96, kDefaults},
        LoadCase{"saved_at_144_dpi", true, {300, 150, 2220, 1230, 0}, 144,
                 {{200, 100}, {1280, 720}, false}},
        LoadCase{"truncated_toward_zero_at_120_dpi", true, {101, 51, 902, 653, 0}, 120,
                 {{80, 40}, {640, 481}, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadWindowPlacementTypeTest, EdgeOfTheWrongTypeGivesDefaults) {
  Store({100, 50, 900, 650, 1});
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  const wchar_t text[] = L"100";
  RegSetValueExW(key, L"Left", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
  RegCloseKey(key);
  const InitialPlacement loaded = LoadWindowPlacement(kOrigin, kSize);
  EXPECT_EQ(loaded.origin.x, 10);
  EXPECT_EQ(loaded.size.width, 1280);
  EXPECT_FALSE(loaded.maximized);
  test::DeleteUserKey(kKey);
}

// A plain overlapped window to save the placement of.
class SaveWindowPlacementTest : public testing::Test {
 protected:
  void SetUp() override {
    test::DeleteUserKey(kKey);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PlacementTestWindow";
    RegisterClassW(&windowClass);
  }
  void TearDown() override {
    if (m_window != nullptr) DestroyWindow(m_window);
    test::DeleteUserKey(kKey);
  }
  HWND Create(int x, int y, int width, int height) {
    m_window = CreateWindowExW(0, L"PlacementTestWindow", L"placement", WS_OVERLAPPEDWINDOW, x, y,
                               width, height, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
    return m_window;
  }
  void ExpectStored(LONG left, LONG top, LONG right, LONG bottom, DWORD maximized) {
    EXPECT_EQ(test::ReadUserDword(kKey, L"Left"), static_cast<DWORD>(left));
    EXPECT_EQ(test::ReadUserDword(kKey, L"Top"), static_cast<DWORD>(top));
    EXPECT_EQ(test::ReadUserDword(kKey, L"Right"), static_cast<DWORD>(right));
    EXPECT_EQ(test::ReadUserDword(kKey, L"Bottom"), static_cast<DWORD>(bottom));
    EXPECT_EQ(test::ReadUserDword(kKey, L"Maximized"), maximized);
  }

  HWND m_window = nullptr;
};

TEST_F(SaveWindowPlacementTest, ShowStatesWriteTheNormalRectangle) {
  struct ShowCase {
    const char* name;
    int showCommand;
    DWORD maximized;
  };
  const ShowCase cases[] = {{"normal", SW_SHOWNORMAL, 0},
                            {"maximized", SW_SHOWMAXIMIZED, 1},
                            {"minimized", SW_SHOWMINIMIZED, 0}};
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::DeleteUserKey(kKey);
    HWND window = Create(120, 80, 900, 700);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    ShowWindow(window, c.showCommand);
    SaveWindowPlacement(window);
    ExpectStored(120, 80, 1020, 780, c.maximized);
    DestroyWindow(window);
    m_window = nullptr;
  }
}

TEST_F(SaveWindowPlacementTest, InvalidPlacementKeepsThePreviousValues) {
  Store({100, 50, 900, 650, 1});
  HWND narrow = Create(120, 80, 399, 700);
  ASSERT_NE(narrow, nullptr);
  RECT rect;
  GetWindowRect(narrow, &rect);
  if (rect.right - rect.left != 399) GTEST_SKIP() << "the window manager widened the window";
  SaveWindowPlacement(narrow);
  ExpectStored(100, 50, 900, 650, 1);
}

// GetWindowPlacement reports a top-level window's normal rectangle in
// workspace coordinates; beside a taskbar on the top or left edge they are
// shifted from the screen's by the taskbar's size.
TEST(ScreenFromWorkspaceTest, AddsTheOffsetOfTheWorkAreaWithinItsMonitor) {
  struct Case {
    const char* name;
    RECT monitor;
    RECT work;
    RECT workspace;
    RECT screen;
  };
  const RECT primary{0, 0, 1920, 1080};
  const RECT left{-1280, 0, 0, 1024};   // a monitor left of the primary one
  const RECT above{0, -1200, 1920, 0};  // and one above it
  const RECT window{100, 50, 900, 650};
  const Case cases[] = {
      {"no taskbar", primary, primary, window, window},
      {"taskbar on top", primary, {0, 48, 1920, 1080}, window, {100, 98, 900, 698}},
      {"taskbar on the left", primary, {62, 0, 1920, 1080}, window, {162, 50, 962, 650}},
      {"taskbar on the right", primary, {0, 0, 1858, 1080}, window, window},
      {"taskbar at the bottom", primary, {0, 0, 1920, 1032}, window, window},
      {"bars on the top and the left", primary, {62, 48, 1920, 1080}, window, {162, 98, 962, 698}},
      {"left monitor, top taskbar",
       left,
       {-1280, 40, 0, 1024},
       {-1200, 100, -400, 700},
       {-1200, 140, -400, 740}},
      {"upper monitor, left taskbar",
       above,
       {80, -1200, 1920, 0},
       {100, -1100, 900, -500},
       {180, -1100, 980, -500}},
  };
  for (const Case& c : cases) {
    const RECT screen = ScreenFromWorkspace(c.workspace, c.monitor, c.work);
    EXPECT_TRUE(EqualRect(&screen, &c.screen)) << c.name << ": " << screen.left << "," << screen.top
                                               << "," << screen.right << "," << screen.bottom;
  }
}

// Start after start the window comes back where it was closed, to the pixel:
// the saved normal rectangle goes back with SetWindowPlacement, in the
// coordinates GetWindowPlacement gave it, and closing again saves the same
// values. Recreating it from logical units instead loses a pixel to each
// rounding at 120 DPI (and, beside a top or left taskbar, the taskbar's
// size to the mixing of workspace and screen coordinates).
TEST(WindowPlacementRoundTripTest, EachStartRestoresTheRectangleItWasClosedWith) {
  struct Case {
    const char* name;
    int dpi;
    DWORD maximized;
  };
  const Case cases[] = {
      {"96 dpi", 96, 0}, {"120 dpi", 120, 0}, {"144 dpi", 144, 0}, {"120 dpi, maximised", 120, 1}};
  const RECT saved{101, 51, 902, 653};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMonitorDpi(c.dpi);
    Store({static_cast<DWORD>(saved.left), static_cast<DWORD>(saved.top),
           static_cast<DWORD>(saved.right), static_cast<DWORD>(saved.bottom), c.maximized});
    for (int start = 0; start < 2; ++start) {
      const InitialPlacement placement = LoadWindowPlacement(kOrigin, kSize);
      ASSERT_TRUE(placement.normalPosition);
      Win32Window window;
      if (placement.maximized) window.SetShowCommand(SW_SHOWMAXIMIZED);
      window.SetNormalPosition(*placement.normalPosition);
      ASSERT_TRUE(window.Open(L"placement", placement.origin, placement.size));
      window.Reveal();
      WINDOWPLACEMENT shown = {};
      shown.length = sizeof(shown);
      ASSERT_TRUE(GetWindowPlacement(window.Handle(), &shown));
      EXPECT_TRUE(EqualRect(&shown.rcNormalPosition, &saved))
          << "start " << start << ": " << shown.rcNormalPosition.left << ","
          << shown.rcNormalPosition.top << "," << shown.rcNormalPosition.right << ","
          << shown.rcNormalPosition.bottom;
      EXPECT_EQ(shown.showCmd == SW_SHOWMAXIMIZED, c.maximized == 1);
      SaveWindowPlacement(window.Handle());  // as closing does
    }
    EXPECT_EQ(test::ReadUserDword(kKey, L"Left"), static_cast<DWORD>(saved.left));
    EXPECT_EQ(test::ReadUserDword(kKey, L"Top"), static_cast<DWORD>(saved.top));
    EXPECT_EQ(test::ReadUserDword(kKey, L"Right"), static_cast<DWORD>(saved.right));
    EXPECT_EQ(test::ReadUserDword(kKey, L"Bottom"), static_cast<DWORD>(saved.bottom));
    EXPECT_EQ(test::ReadUserDword(kKey, L"Maximized"), c.maximized);
  }
  SetEnvironmentVariableA("ORVEL_FAKE_DPI", nullptr);
  test::DeleteUserKey(kKey);
}

TEST(IsValidPlacementTest, SizeAndMonitor) {
  struct ValidityCase {
    RECT rect;
    bool valid;
  };
  const ValidityCase cases[] = {
      {{0, 0, 400, 300}, true},          {{0, 0, 399, 300}, false},
      {{0, 0, 400, 299}, false},         {{500, 400, 100, 100}, false},
      {{-200, -100, 300, 300}, true},    // partly on the primary monitor
      {{40000, 0, 41000, 1000}, false},  // on no monitor
  };
  for (const ValidityCase& c : cases) {
    EXPECT_EQ(IsValidPlacement(c.rect), c.valid)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  }
}

}  // namespace
}  // namespace orvel::host
