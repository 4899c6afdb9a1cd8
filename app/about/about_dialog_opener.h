#pragma once

#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"

namespace orvel {

// The package's version and build number.
struct PackageVersion {
  QString version;
  QString buildNumber;
};

// Opens the about dialog over the home page: sets the page's
// about-dialog-open flag (the browser window hides), shows the dialog and
// waits until it closes, then clears the flag. A request while the dialog
// is open is ignored.
//
// Thread: UI thread. Borrows the context and the flag (the home page's);
// owned by the home page, which clears `alive` when it is disposed: every
// wait's continuation checks it before it touches the page (the page may be
// gone by then).
class AboutDialogOpener {
 public:
  // Shows the dialog with the version text; completes when it is closed.
  using ShowDialog = std::function<QCoro::Task<>(QString versionText)>;
  using ReadPackage = std::function<QCoro::Task<PackageVersion>()>;
  using EndOfFrame = std::function<QCoro::Task<>()>;

  AboutDialogOpener(HomeContext& context, bool& aboutDialogOpen) : m_context(context), m_open(aboutDialogOpen) {}

  // The home page sets showDialog (the AppAboutDialog over the page);
  // unset readPackage gives the packaged version, unset endOfFrame waits
  // one turn of the event loop.
  ShowDialog showDialog;
  ReadPackage readPackage;
  EndOfFrame endOfFrame;

  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // Fails when reading the package or showing the dialog fails; the flag
  // is cleared first.
  QCoro::Task<> showAboutDialog();

  // "1.4.2 (57)", or "1.4.2" without a build number.
  static QString versionText(const PackageVersion& package);

 private:
  void setOpen(bool open);

  HomeContext& m_context;
  bool& m_open;
};

}  // namespace orvel
