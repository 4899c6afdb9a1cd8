// Test entry: the engine's Qt application (so event-handler exceptions reach
// the asynchronous error hook as in the product), then every test.
#include <gtest/gtest.h>

#include <QApplication>

#include <csignal>

#include "orvel_engine.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // In the product the browser engine's start-up ignores SIGPIPE for the
  // whole process, so a write to a peer that has gone is an error, never the
  // end of the program; the tests run without the browser and do the same.
  std::signal(SIGPIPE, SIG_IGN);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  OrvelToolkitInitialize(argc, argv);
  return RUN_ALL_TESTS();
}
