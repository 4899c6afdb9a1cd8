#pragma once

#include <QLabel>

#include "shell/app_shell.h"

namespace orvel {

// The root shown when start-up failed: an error icon, the Persian title and
// instruction, and the path of the log file to send, as selectable text.
// No buttons and no way forward; the user closes the window. Assistive
// technology meets an alert named by the title; the keyboard focus starts
// on the log path, all of it selected, ready to be copied.
class StartupFailureApp : public AppShell {
  Q_OBJECT

 public:
  StartupFailureApp(const QString& logPath, platform::SystemBrightness* brightness,
                    QWidget* parent = nullptr);

  static const QString kTitle;
  static const QString kInstruction;

  QLabel* logPathLabel() const { return m_logPath; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* m_logPath = nullptr;
  bool m_announced = false;
};

}  // namespace orvel
