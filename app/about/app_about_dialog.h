#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

#include <qcoro/qcorotask.h>

class QPushButton;

namespace orvel {

// The about dialog: the launcher image, "Orvel", "Version <version text>",
// a button to the public website (labelled with its domain; the dialog
// stays open) and "Close". Right to left, in the light or dark theme of the
// screen it opens over (its parent's shell). Assistive technology meets a
// dialog named by its Persian title, without the image; the keyboard focus
// starts on "Close", Tab reaches the website button.
//
// Thread: UI thread.
class AppAboutDialog : public QDialog {
  Q_OBJECT
  Q_CLASSINFO("accessibleKind", "panel")

 public:
  AppAboutDialog(QString versionText, QString websiteLabel, std::function<void()> openWebsite,
                 QWidget* parent = nullptr);

  QPushButton* websiteButton() const { return m_website; }
  QPushButton* closeButton() const { return m_close; }

  // Shows the dialog window-modal over `parent`; completes when it is
  // closed. The website opens in the user's default browser.
  static QCoro::Task<> showModal(QWidget* parent, QString versionText, QUrl publicWebsite);

  // The launcher image with rounded corners, `size` logical pixels square.
  static QPixmap roundedLauncherImage(int size, qreal radius, qreal devicePixelRatio);

 private:
  QPushButton* m_website = nullptr;
  QPushButton* m_close = nullptr;
};

}  // namespace orvel
