#pragma once

#include <QString>

namespace orvel::plugins {

// Whether an OpenGL renderer string names a rasteriser that runs on the CPU:
// Mesa's llvmpipe, softpipe and swrast, SwiftShader, Windows' basic render
// driver and its GDI fallback.
bool isSoftwareRenderer(const QString& renderer);

// Picks how the toolkit draws its scenes, the browser's pages included,
// before the browser engine starts. With OpenGL that runs on the CPU (a
// virtual machine, a remote session, Xvfb) every composited frame is CPU
// work, and the first frames' shader compiles hold the UI thread for about
// a tenth of a second while the page's navigation waits for it; the scenes
// are then drawn in software instead, as Chromium itself does on such a
// system. Without any OpenGL only software can draw. A hardware renderer is
// left alone, and so is a choice made with QT_QUICK_BACKEND or
// QSG_RHI_BACKEND.
//
// Returns the renderer it found (empty without OpenGL, or when a choice was
// already made). Thread: UI thread, before the first Qt Quick window and
// the first browser profile; the probe makes and drops an OpenGL context.
QString chooseSceneRendering();

}  // namespace orvel::plugins
