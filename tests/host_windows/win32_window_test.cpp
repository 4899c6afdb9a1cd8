#include "win32_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

namespace orvel::host {
namespace {

bool ClassRegistered() {
  WNDCLASSW info;
  return GetClassInfoW(GetModuleHandleW(nullptr), kWindowClassName, &info) != FALSE;
}

class FailingWindow : public Win32Window {
 protected:
  bool OnWindowCreated() override { return false; }
};

TEST(Win32WindowTest, ClassStaysUntilTheLastWindowObjectGoes) {
  auto first = std::make_unique<Win32Window>();
  auto second = std::make_unique<Win32Window>();
  ASSERT_TRUE(first->Open(L"first", {10, 10}, {640, 480}));
  ASSERT_TRUE(second->Open(L"second", {20, 20}, {640, 480}));
  first.reset();
  EXPECT_TRUE(ClassRegistered());
  EXPECT_NE(second->Handle(), nullptr);
  // Opening again replaces the native window and keeps the class.
  HWND old = second->Handle();
  ASSERT_TRUE(second->Open(L"again", {30, 30}, {640, 480}));
  EXPECT_FALSE(IsWindow(old));
  second.reset();
  EXPECT_FALSE(ClassRegistered());
}

TEST(Win32WindowTest, FailedOnWindowCreatedFailsOpenAndLeavesTheWindowHidden) {
  FailingWindow window;
  EXPECT_FALSE(window.Open(L"failing", {10, 10}, {640, 480}));
  ASSERT_NE(window.Handle(), nullptr);
  EXPECT_FALSE(IsWindowVisible(window.Handle()));
}

TEST(Win32WindowTest, ContentFollowsTheClientArea) {
  Win32Window window;
  ASSERT_TRUE(window.Open(L"content", {10, 10}, {640, 480}));
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                               HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  window.AttachContent(child);
  EXPECT_EQ(GetParent(child), window.Handle());

  SetWindowPos(window.Handle(), nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  RECT client, content;
  GetClientRect(window.Handle(), &client);
  GetWindowRect(child, &content);
  MapWindowPoints(nullptr, window.Handle(), reinterpret_cast<POINT*>(&content), 2);
  EXPECT_EQ(content.left, 0);
  EXPECT_EQ(content.top, 0);
  EXPECT_EQ(content.right, client.right);
  EXPECT_EQ(content.bottom, client.bottom);
}

}  // namespace
}  // namespace orvel::host
