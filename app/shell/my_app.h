#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/clock.h"
#include "shell/app_shell.h"

namespace orvel {

// The root of the core's interface once start-up succeeded: the themed
// shell, right to left for every page and dialog, with the splash page
// first. After every rebuild it sends the system bar style for the current
// brightness 100 ms later.
class MyApp : public AppShell {
  Q_OBJECT

 public:
  using PageFactory = std::function<QWidget*()>;

  // `firstPage` builds the first page; by default the splash page over the
  // product's launch services, timed by `clock`.
  MyApp(platform::SystemBrightness* brightness, Clock& clock, PageFactory firstPage = {},
        QWidget* parent = nullptr);

  // Asks for the edge-to-edge system mode now and sets the system bar style
  // 100 ms later. Not cancelled: a second call within the delay schedules a
  // second update and the later one wins.
  void updateSystemUI(bool isDark);

  static constexpr int kSystemBarDelayMs = 100;

 private:
  Clock& m_clock;
  std::vector<std::unique_ptr<TimerHandle>> m_systemBarUpdates;
};

}  // namespace orvel
