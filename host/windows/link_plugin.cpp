#include "link_plugin.h"

#include <vector>

#include "bring_forward.h"
#include "command_line.h"
#include "engine_extras.h"
#include "win32_window.h"

namespace orvel::host {

namespace {

// How long a second start waits for a running instance that does not answer.
constexpr UINT kHandOffTimeoutMs = 5000;

std::optional<std::string> CommandLineLink() {
  const std::vector<std::string> arguments = CommandLineArguments();
  if (arguments.empty() || arguments.front().empty()) return std::nullopt;
  return arguments.front();
}

}  // namespace

bool LinkPluginHandOff() {
  const std::optional<std::string> link = CommandLineLink();
  if (!link) return false;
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

void LinkPlugin::RegisterWithRegistrar(OrvelPluginRegistrarRef registrar) {
  auto* plugin = new LinkPlugin(registrar);
  OrvelPluginRegistrarPublish(registrar, plugin,
                              [](void* instance) { delete static_cast<LinkPlugin*>(instance); });
}

LinkPlugin::LinkPlugin(OrvelPluginRegistrarRef registrar)
    : m_registrar(registrar), m_initialLink(CommandLineLink()) {
  m_channel = std::make_unique<HostChannel>(OrvelPluginRegistrarGetMessenger(registrar),
                                            kLinkChannel);
  m_channel->SetMethodCallHandler([this](const codec::MethodCall& call, HostCallResult& result) {
    if (call.method == "getInitialLink") {
      result.Success(m_initialLink ? codec::EncodableValue(*m_initialLink)
                                   : codec::EncodableValue());
    }
  });
  OrvelPluginRegistrarRegisterTopLevelWindowProcDelegate(registrar, &windowProcDelegate, this);
}

LinkPlugin::~LinkPlugin() {
  OrvelPluginRegistrarUnregisterTopLevelWindowProcDelegate(m_registrar, &windowProcDelegate);
}

bool LinkPlugin::windowProcDelegate(void* /*hwnd*/, unsigned int message, uintptr_t /*wparam*/,
                                    intptr_t lparam, intptr_t* result, void* userData) {
  if (message != WM_COPYDATA) return false;
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (data == nullptr || data->dwData != kLinkCopyDataTag) return false;
  if (data->cbData == 0 || data->lpData == nullptr) {
    *result = FALSE;
    return true;
  }
  auto* self = static_cast<LinkPlugin*>(userData);
  self->m_channel->InvokeMethod(
      "onLink", std::string(static_cast<const char*>(data->lpData), data->cbData));
  *result = TRUE;
  return true;
}

}  // namespace orvel::host
