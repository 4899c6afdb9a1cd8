#include "software_rendering.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace orvel::plugins {
namespace {

// The renderer string of the toolkit's shared context (the engine asks the
// toolkit for one at start), else of a context made for the purpose; empty
// when the system has no OpenGL that can be made current. The context is
// released again: the browser engine takes the shared one to its own thread.
QString openGlRenderer() {
  QOffscreenSurface surface;
  surface.create();
  if (!surface.isValid()) return {};
  QOpenGLContext own;
  QOpenGLContext* context = QOpenGLContext::globalShareContext();
  if (context == nullptr) {
    if (!own.create()) return {};
    context = &own;
  }
  if (!context->makeCurrent(&surface)) return {};
  const auto* text = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
  const QString renderer = text ? QString::fromUtf8(text) : QString();
  context->doneCurrent();
  return renderer;
}

}  // namespace

bool isSoftwareRenderer(const QString& renderer) {
  static const char* const kSoftware[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                          "swiftshader", "microsoft basic render driver", "gdi generic"};
  const QString name = renderer.toLower();
  for (const char* software : kSoftware) {
    if (name.contains(QLatin1String(software))) return true;
  }
  return false;
}

QString chooseSceneRendering() {
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
    return {};
  }
  const QString renderer = openGlRenderer();
  if (renderer.isEmpty() || isSoftwareRenderer(renderer)) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qInfo("OpenGL %s: the browser's pages are drawn in software.",
          renderer.isEmpty() ? "is not available" : qPrintable(QStringLiteral("runs on the CPU (%1)").arg(renderer)));
  }
  return renderer;
}

}  // namespace orvel::plugins
