// The light or dark setting of Windows: the DWORD "AppsUseLightTheme" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize; 0 is
// dark, anything else (or no value) is light. Followed live: Windows writes
// the value when the user changes the setting, and a change notification
// on the key (an event the toolkit's loop waits on) reads it again.
#include <QWinEventNotifier>

#include <windows.h>

#include "platform/system_brightness.h"

namespace orvel::platform {
namespace {

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

class RegistryBrightness : public SystemBrightness {
 public:
  explicit RegistryBrightness(QObject* parent) : SystemBrightness(parent) {
    m_dark = readDark();
    // The key may not exist yet (a fresh profile): create it to watch it.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, nullptr, 0, KEY_READ | KEY_NOTIFY,
                        nullptr, &m_key, nullptr) != ERROR_SUCCESS) {
      m_key = nullptr;
      return;
    }
    m_changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_changed == nullptr || !watch()) return;
    m_notifier = new QWinEventNotifier(m_changed, this);
    connect(m_notifier, &QWinEventNotifier::activated, this, [this] { onKeyChanged(); });
  }

  ~RegistryBrightness() override {
    delete m_notifier;
    if (m_key != nullptr) RegCloseKey(m_key);
    if (m_changed != nullptr) CloseHandle(m_changed);
  }

  bool isDark() const override { return m_dark; }

 private:
  static bool readDark() {
    DWORD value = 1;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr,
                     &value, &size) != ERROR_SUCCESS) {
      return false;
    }
    return value == 0;
  }

  // One notification per call: armed again after each change.
  bool watch() {
    return RegNotifyChangeKeyValue(m_key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_changed, TRUE) ==
           ERROR_SUCCESS;
  }

  void onKeyChanged() {
    watch();
    const bool dark = readDark();
    if (dark == m_dark) return;
    m_dark = dark;
    emit changed(dark);
  }

  bool m_dark = false;
  HKEY m_key = nullptr;
  HANDLE m_changed = nullptr;
  QWinEventNotifier* m_notifier = nullptr;
};

}  // namespace

SystemBrightness* SystemBrightness::createDefault(QObject* parent) { return new RegistryBrightness(parent); }

}  // namespace orvel::platform
