// Test entry: the engine's Qt application (so event-handler exceptions reach
// the asynchronous error hook as in the product), then every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "orvel_engine.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  OrvelToolkitInitialize(argc, argv);
  return RUN_ALL_TESTS();
}
