#include "link_plugin.h"

#include <vector>

#include "bring_forward.h"
#include "command_line.h"
#include "utf8.h"
#include "win32_window.h"

namespace orvel::host {

namespace {

// How long a second start waits for a running instance that does not answer.
constexpr UINT kHandOffTimeoutMs = 5000;
// Links kept while the core listens to none; once full, later ones are
// refused and their senders act on their own.
constexpr std::size_t kMaxPendingLinks = 32;
// The largest link taken from a later start.
constexpr DWORD kMaxLinkBytes = 64 * 1024;
// How long a second start keeps offering its link to an instance that is
// still starting, and how often.
constexpr ULONGLONG kStartingInstanceWaitMs = 3000;
constexpr DWORD kStartingInstanceRetryMs = 100;

}  // namespace

LinkPlugin* LinkPlugin::s_instance = nullptr;

std::optional<std::string> CommandLineLink() {
  const std::vector<std::string> arguments = CommandLineArguments();
  if (arguments.empty() || arguments.front().empty()) return std::nullopt;
  return arguments.front();
}

bool LinkPluginHandOff() {
  const std::optional<std::string> link = CommandLineLink();
  if (!link || link->size() > kMaxLinkBytes) return false;
  HWND running = FindWindowW(kWindowClassName, nullptr);
  if (running == nullptr) return false;

  COPYDATASTRUCT data = {};
  data.dwData = kLinkCopyDataTag;
  data.cbData = static_cast<DWORD>(link->size());
  data.lpData = const_cast<char*>(link->data());
  DWORD_PTR taken = FALSE;
  if (SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG | SMTO_BLOCK, kHandOffTimeoutMs, &taken) == 0 ||
      taken != TRUE) {
    return false;
  }
  BringWindowForward(running);
  return true;
}

void HandOffToStartingInstance() {
  const std::optional<std::string> link = CommandLineLink();
  const bool offering = link && link->size() <= kMaxLinkBytes;
  const ULONGLONG deadline = GetTickCount64() + kStartingInstanceWaitMs;
  for (;;) {
    if (offering && LinkPluginHandOff()) return;
    HWND running = FindWindowW(kWindowClassName, nullptr);
    if (running != nullptr && (!offering || GetTickCount64() >= deadline)) {
      BringWindowForward(running);
      return;
    }
    if (GetTickCount64() >= deadline) return;
    Sleep(kStartingInstanceRetryMs);
  }
}

LinkPlugin::LinkPlugin(std::optional<std::string> commandLineLink) {
  s_instance = this;
  if (commandLineLink) m_pending.push_back(std::move(*commandLineLink));
}

LinkPlugin::~LinkPlugin() {
  if (m_deliveryTimer != 0) KillTimer(nullptr, m_deliveryTimer);
  if (s_instance == this) s_instance = nullptr;
}

void LinkPlugin::PublishTo(OrvelPluginRegistrarRef registrar) {
  if (registrar == nullptr) return;
  OrvelPluginRegistrarPublish(registrar, &m_source, &LinkPlugin::onEngineShutdown);
  m_published = true;
}

void LinkPlugin::onEngineShutdown(void* instance) {
  auto* self = static_cast<LinkPlugin*>(static_cast<OrvelLinkSource*>(instance)->self);
  self->m_published = false;
  self->m_listener = nullptr;
  self->m_listenerData = nullptr;
}

bool LinkPlugin::HandleCopyData(const COPYDATASTRUCT* data, LRESULT* result) {
  if (data == nullptr || data->dwData != kLinkCopyDataTag) return false;
  const bool fits = m_published && data->cbData != 0 && data->cbData <= kMaxLinkBytes &&
                    data->lpData != nullptr && m_pending.size() < kMaxPendingLinks;
  // The core reads links as UTF-8: anything else would reach it altered.
  if (!fits ||
      !IsValidUtf8(std::string_view(static_cast<const char*>(data->lpData), data->cbData))) {
    *result = FALSE;
    return true;
  }
  m_pending.emplace_back(static_cast<const char*>(data->lpData), data->cbData);
  scheduleDelivery();
  *result = TRUE;
  return true;
}

void LinkPlugin::setSourceListener(void* self, OrvelLinkListener listener, void* userData) {
  auto* plugin = static_cast<LinkPlugin*>(self);
  plugin->m_listener = listener;
  plugin->m_listenerData = listener ? userData : nullptr;
  plugin->scheduleDelivery();
}

void LinkPlugin::scheduleDelivery() {
  if (m_deliveryTimer != 0 || m_listener == nullptr || m_pending.empty()) return;
  // A thread timer: its WM_TIMER comes through the message loop.
  m_deliveryTimer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &LinkPlugin::onDeliveryTimer);
}

void CALLBACK LinkPlugin::onDeliveryTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (s_instance == nullptr || s_instance->m_deliveryTimer != timer) return;
  s_instance->m_deliveryTimer = 0;
  s_instance->deliverPending();
}

void LinkPlugin::deliverPending() {
  // The listener may replace or remove itself while handling a link.
  while (m_listener != nullptr && !m_pending.empty()) {
    const std::string link = std::move(m_pending.front());
    m_pending.pop_front();
    m_listener(link.data(), link.size(), m_listenerData);
  }
}

}  // namespace orvel::host
