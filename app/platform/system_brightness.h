#pragma once

#include <QObject>

namespace orvel::platform {

// The system's light or dark setting, followed live.
// Thread: UI thread. `changed` is emitted only when the value changes.
class SystemBrightness : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual bool isDark() const = 0;

  // The platform's own source (the desktop portal on Linux).
  static SystemBrightness* createDefault(QObject* parent = nullptr);

 signals:
  void changed(bool dark);
};

// A brightness that only changes when told; for tests and platforms
// without a source.
class FixedBrightness : public SystemBrightness {
  Q_OBJECT

 public:
  explicit FixedBrightness(bool dark = false, QObject* parent = nullptr)
      : SystemBrightness(parent), m_dark(dark) {}
  bool isDark() const override { return m_dark; }
  void setDark(bool dark) {
    if (dark == m_dark) return;
    m_dark = dark;
    emit changed(dark);
  }

 private:
  bool m_dark;
};

}  // namespace orvel::platform
