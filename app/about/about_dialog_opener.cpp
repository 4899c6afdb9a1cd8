#include "about/about_dialog_opener.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace orvel {

QString AboutDialogOpener::versionText(const PackageVersion& package) {
  if (package.buildNumber.isEmpty()) return package.version;
  return package.version + QStringLiteral(" (") + package.buildNumber + QStringLiteral(")");
}

void AboutDialogOpener::setOpen(bool open) {
  m_open = open;
  m_context.rebuild();
}

QCoro::Task<> AboutDialogOpener::showAboutDialog() {
  if (!m_context.isActive() || m_open) co_return;
  auto guard = alive;
  // Whether the page is still there and on screen after a wait.
  const auto active = [this, guard] { return *guard && m_context.isActive(); };
  setOpen(true);
  try {
    if (endOfFrame) {
      co_await endOfFrame();
    } else {
      QTimer frame;
      frame.setSingleShot(true);
      frame.start(0);
      co_await qCoro(frame).waitForTimeout();
    }
    if (!active()) co_return;
    // No co_await inside a conditional expression: GCC 12 mishandles the
    // temporaries there.
    PackageVersion package{QStringLiteral(ORVEL_VERSION), QStringLiteral(ORVEL_BUILD_NUMBER)};
    if (readPackage) package = co_await readPackage();
    if (!active()) co_return;
    if (showDialog) co_await showDialog(versionText(package));
  } catch (...) {
    if (active()) setOpen(false);
    throw;
  }
  if (active()) setOpen(false);
}

}  // namespace orvel
