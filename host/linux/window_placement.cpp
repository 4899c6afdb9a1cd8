/*
 * Saves and restores the main window's normal rectangle in the [WindowState] group of Orvel.ini.
 * The toolkit works in logical units, while the file holds device pixels. PlacementToStore and
 * PlacementFromStored convert between the two by the scale of the screen the rectangle overlaps
 * most, leaving that screen's top-left unscaled. IsValidPlacement checks the device rectangle on
 * both paths, so a too-small or off-screen placement is neither stored nor restored.
 */
#include "window_placement.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace orvel::host {
namespace {

// The minimums are in device pixels, so on a screen of scale 2 a logical window of 200 x 150
// already meets them.
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 300;
const QString kGroup = QStringLiteral("WindowState");

// The screen the rectangle overlaps most, comparing in device or logical
// pixels; null when it overlaps none.
const ScreenArea* screenOf(const QRect& rect, const std::vector<ScreenArea>& screens, bool device) {
  const ScreenArea* best = nullptr;
  qint64 bestArea = 0;
  for (const auto& screen : screens) {
    const QRect overlap = rect.intersected(device ? screen.deviceGeometry() : screen.logicalGeometry);
    // The product is taken in 64 bits so two large extents cannot overflow int. Only a strictly
    // larger area replaces the best, so on a tie the earlier screen is kept.
    const qint64 area = qint64{overlap.width()} * overlap.height();
    if (!overlap.isEmpty() && area > bestArea) {
      best = &screen;
      bestArea = area;
    }
  }
  return best;
}

std::optional<int> readInt(const QSettings& settings, const QString& key) {
  const QVariant value = settings.value(key);
  // A missing key gives nothing, and so does a value that does not convert to int, such as text.
  if (!value.isValid()) return std::nullopt;
  bool ok = false;
  const int number = value.toInt(&ok);
  return ok ? std::optional<int>(number) : std::nullopt;
}

}  // namespace

QRect ScreenArea::deviceGeometry() const {
  // The top-left stays as it is, and the extent is scaled and truncated: 1920 x 1080 at scale 1.5
  // gives 2880 x 1620.
  return QRect(logicalGeometry.topLeft(),
               QSize(static_cast<int>(logicalGeometry.width() * scale),
                     static_cast<int>(logicalGeometry.height() * scale)));
}

std::vector<ScreenArea> ConnectedScreens() {
  std::vector<ScreenArea> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    screens.push_back({screen->geometry(), screen->devicePixelRatio()});
  }
  return screens;
}

bool IsValidPlacement(const QRect& deviceRect, const std::vector<ScreenArea>& screens) {
  return deviceRect.width() >= kMinimumWidth && deviceRect.height() >= kMinimumHeight &&
         screenOf(deviceRect, screens, true) != nullptr;
}

InitialPlacement PlacementFromStored(const StoredPlacement& stored,
                                     const std::vector<ScreenArea>& screens,
                                     const QPoint& defaultOrigin, const QSize& defaultSize) {
  const InitialPlacement defaults{defaultOrigin, defaultSize, false};
  if (!stored.left || !stored.top || !stored.right || !stored.bottom) return defaults;
  // The edges are subtracted in 64 bits. A negative width passes the INT_MAX check and is then
  // rejected by the minimum size.
  const qint64 width = qint64{*stored.right} - *stored.left;
  const qint64 height = qint64{*stored.bottom} - *stored.top;
  if (width > INT_MAX || height > INT_MAX) return defaults;
  const QRect rect(*stored.left, *stored.top, static_cast<int>(width), static_cast<int>(height));
  if (!IsValidPlacement(rect, screens)) return defaults;
  // This cannot be null, because IsValidPlacement has just found a screen with the same arguments.
  const ScreenArea& screen = *screenOf(rect, screens, true);
  // Offsets within the screen scale; the screen's own top-left does not.
  const QPoint screenOrigin = screen.logicalGeometry.topLeft();
  const QPoint offset = rect.topLeft() - screenOrigin;
  InitialPlacement placement;
  // Example: on a screen at (1920, 0) with scale 2, stored edges 2120, 100, 3720 and 1300 give an
  // offset of (200, 100), an origin of (2020, 50) and a size of 800 x 600.
  placement.origin = screenOrigin + QPoint(static_cast<int>(offset.x() / screen.scale),
                                           static_cast<int>(offset.y() / screen.scale));
  placement.size = QSize(static_cast<int>(rect.width() / screen.scale),
                         static_cast<int>(rect.height() / screen.scale));
  // Any stored value other than 1, a missing one included, opens the window unmaximized.
  placement.maximized = stored.maximized == 1;
  return placement;
}

std::optional<StoredPlacement> PlacementToStore(const QRect& logicalNormalRect, bool maximized,
                                                const std::vector<ScreenArea>& screens) {
  // Here the screen is chosen by logical geometry, whereas loading chooses it by device geometry.
  const ScreenArea* screen = screenOf(logicalNormalRect, screens, false);
  if (screen == nullptr) return std::nullopt;
  const QPoint screenOrigin = screen->logicalGeometry.topLeft();
  const QPoint offset = logicalNormalRect.topLeft() - screenOrigin;
  // The loading example in reverse: (2020, 50) at 800 x 600 on that screen becomes left 2120, top
  // 100, right 3720 and bottom 1300.
  const QRect device(screenOrigin + QPoint(static_cast<int>(offset.x() * screen->scale),
                                           static_cast<int>(offset.y() * screen->scale)),
                     QSize(static_cast<int>(logicalNormalRect.width() * screen->scale),
                           static_cast<int>(logicalNormalRect.height() * screen->scale)));
  if (!IsValidPlacement(device, screens)) return std::nullopt;
  StoredPlacement stored;
  stored.left = device.left();
  stored.top = device.top();
  stored.right = device.left() + device.width();
  stored.bottom = device.top() + device.height();
  stored.maximized = maximized ? 1 : 0;
  return stored;
}

QString OrvelSettingsPath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.trimmed().isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/Orvel/Orvel.ini");
}

InitialPlacement LoadWindowPlacement(const QPoint& defaultOrigin, const QSize& defaultSize) {
  QSettings settings(OrvelSettingsPath(), QSettings::IniFormat);
  settings.beginGroup(kGroup);
  StoredPlacement stored;
  // The four edges in order, stopping at the first one missing.
  for (auto [key, field] : {std::pair{"Left", &stored.left}, std::pair{"Top", &stored.top},
                            std::pair{"Right", &stored.right}, std::pair{"Bottom", &stored.bottom}}) {
    *field = readInt(settings, QLatin1String(key));
    // After the first missing edge the remaining fields stay empty, and PlacementFromStored then
    // uses the defaults.
    if (!*field) break;
  }
  stored.maximized = readInt(settings, QStringLiteral("Maximized")).value_or(0);
  return PlacementFromStored(stored, ConnectedScreens(), defaultOrigin, defaultSize);
}

void SaveWindowPlacement(const QRect& logicalNormalRect, bool maximized) {
  const auto stored = PlacementToStore(logicalNormalRect, maximized, ConnectedScreens());
  // An invalid rectangle leaves the file untouched, so the last valid placement stays stored.
  if (!stored) return;
  QSettings settings(OrvelSettingsPath(), QSettings::IniFormat);
  settings.beginGroup(kGroup);
  settings.setValue(QStringLiteral("Left"), *stored->left);
  settings.setValue(QStringLiteral("Top"), *stored->top);
  settings.setValue(QStringLiteral("Right"), *stored->right);
  settings.setValue(QStringLiteral("Bottom"), *stored->bottom);
  settings.setValue(QStringLiteral("Maximized"), *stored->maximized);
  settings.endGroup();
  settings.sync();
}

}  // namespace orvel::host
