#include "platform/system_chrome.h"

namespace orvel::platform {
namespace {
int g_edgeToEdgeRequests = 0;
std::optional<SystemUiOverlayStyle> g_lastStyle;
}  // namespace

void SystemChrome::setEdgeToEdgeMode() { ++g_edgeToEdgeRequests; }

void SystemChrome::setSystemUIOverlayStyle(const SystemUiOverlayStyle& style) { g_lastStyle = style; }

int SystemChrome::edgeToEdgeRequests() { return g_edgeToEdgeRequests; }

std::optional<SystemUiOverlayStyle> SystemChrome::lastOverlayStyle() { return g_lastStyle; }

}  // namespace orvel::platform
