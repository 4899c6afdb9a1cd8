#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace orvel::host {

// Where the main window first opens: origin and size in logical units.
struct InitialPlacement {
  QPoint origin;
  QSize size;
  bool maximized = false;
};

// A connected screen: its geometry in logical units and its scale (device
// pixels per logical unit, the DPI / 96 of the screen). In the toolkit's
// coordinates a screen's top-left is the same in logical and device pixels;
// only its extent is scaled.
struct ScreenArea {
  QRect logicalGeometry;
  double scale = 1.0;
  QRect deviceGeometry() const;
};

// The five stored values. The rectangle is the window's normal (restored)
// rectangle in device pixels, right and bottom exclusive.
struct StoredPlacement {
  std::optional<int> left, top, right, bottom;
  std::optional<int> maximized;
};

// The screens connected now. UI thread; needs the toolkit.
std::vector<ScreenArea> ConnectedScreens();

// A rectangle (device pixels) is valid when it is at least 400 x 300 and
// overlaps a connected screen. The same test guards saving and loading.
bool IsValidPlacement(const QRect& deviceRect, const std::vector<ScreenArea>& screens);

// The placement to open with: the stored rectangle scaled to logical units
// by the screen it overlaps most (each value truncated toward zero) when all
// four edges are there and valid, with maximized when "Maximized" is 1;
// otherwise the defaults, not maximized.
InitialPlacement PlacementFromStored(const StoredPlacement& stored,
                                     const std::vector<ScreenArea>& screens,
                                     const QPoint& defaultOrigin, const QSize& defaultSize);

// The values to store for a window whose normal rectangle is
// `logicalNormalRect`; nothing when the rectangle is not valid.
std::optional<StoredPlacement> PlacementToStore(const QRect& logicalNormalRect, bool maximized,
                                                const std::vector<ScreenArea>& screens);

// The user's Orvel settings file: $XDG_CONFIG_HOME/Orvel/Orvel.ini (by
// default ~/.config). The placement is its [WindowState] group.
QString OrvelSettingsPath();

// Reads the placement from the settings file. UI thread.
InitialPlacement LoadWindowPlacement(const QPoint& defaultOrigin, const QSize& defaultSize);

// Writes the placement of a window with that normal rectangle and state,
// only when valid. Silent on failure. UI thread.
void SaveWindowPlacement(const QRect& logicalNormalRect, bool maximized);

}  // namespace orvel::host
