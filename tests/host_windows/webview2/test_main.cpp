// The plug-in's tests run on one thread in a single-threaded apartment, as
// the product's UI thread does, with the toolkit's core application.
#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
