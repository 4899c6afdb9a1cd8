// Which OpenGL renderers count as drawing on the CPU, and that a choice made
// in the environment is kept.
#include <gtest/gtest.h>

#include <QQuickWindow>

#include "software_rendering.h"

using orvel::plugins::chooseSceneRendering;
using orvel::plugins::isSoftwareRenderer;

TEST(SoftwareRendering, TellsCpuRasterisersFromGraphicsHardware) {
  struct Case {
    const char* renderer;
    bool software;
  };
  // Renderer strings are classed by the rasteriser they name. The AMD line also mentions LLVM,
  // like the llvmpipe line, so matching on LLVM alone would misclass it. An ANGLE string that
  // wraps SwiftShader still counts as software.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Google SwiftShader", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true},
      {"Microsoft Basic Render Driver", true},
      {"GDI Generic", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"virgl (Mesa 22.3.6)", false},
      {"", false},
  };
  // The renderer string labels any failing case.
  for (const Case& c : cases) EXPECT_EQ(isSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

TEST(SoftwareRendering, LeavesAChoiceMadeInTheEnvironment) {
  // Captured so the loop can check that chooseSceneRendering leaves the global graphics API alone
  // when the user already chose one.
  const QSGRendererInterface::GraphicsApi before = QQuickWindow::graphicsApi();
  for (const char* variable : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
    qputenv(variable, "opengl");
    // An empty result means no choice was made.
    EXPECT_TRUE(chooseSceneRendering().isEmpty()) << variable;
    EXPECT_EQ(QQuickWindow::graphicsApi(), before) << variable;
    // Cleared before the next pass so each variable is tested on its own.
    qunsetenv(variable);
  }
}
