#pragma once

#include <QAccessible>
#include <QLocale>

class QWidget;

namespace orvel::accessibility {

// How assistive technology sees the core's own widgets. A widget class opts
// in with Q_CLASSINFO("accessibleKind", kind), kind one of:
//   "panel"         a container: the role set with setRole (a filler, or a
//                   dialog for a QDialog, unless set), its accessible name
//                   and description, and its child widgets less the
//                   decorative ones (setDecorative);
//   "busyIndicator" a progress bar that is busy, named by its accessible name;
//   "actionButton"  a push button named by its text, busy and unavailable
//                   while its "busy" property holds, pressed by the press
//                   action unless busy.
// Other widgets keep the toolkit's interfaces.
//
// Thread: UI thread. install() runs once per process (later calls do
// nothing); the widgets above call it when they are made, before anything
// asks for their interface.
void install();

// Decoration (a pictogram, an image beside the name it shows) stays out of
// the tree: no panel lists it among its children.
void setDecorative(QWidget* widget);
bool isDecorative(const QWidget* widget);

// The role of a panel ("panel" kind only).
void setRole(QWidget* widget, QAccessible::Role role);

// The language of Persian texts, given to the widgets that show them (their
// locale); the application's own locale stays English (United States).
QLocale persian();
// The language of the English texts among them (product name, version).
QLocale english();

// Moves the keyboard focus to `widget` and tells assistive technology that
// `alert` (an alert panel holding it, or `widget` itself) appeared.
void announce(QWidget* alert, QWidget* widget);

}  // namespace orvel::accessibility
