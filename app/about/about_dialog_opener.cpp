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
    // No co_await inside a conditional expression: GCC 12 mishandles the
    // temporaries there.
    PackageVersion package{QStringLiteral(ORVEL_VERSION), QStringLiteral(ORVEL_BUILD_NUMBER)};
    if (readPackage) package = co_await readPackage();
    if (!m_context.isActive()) co_return;
    if (showDialog) co_await showDialog(versionText(package));
  } catch (...) {
    if (m_context.isActive()) setOpen(false);
    throw;
  }
  if (m_context.isActive()) setOpen(false);
}

}  // namespace orvel
