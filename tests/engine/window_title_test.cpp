// The engine's window-title hook between the core (which asks) and the
// host (which owns the title).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <string>
#include <vector>

#include "orvel_engine.h"

namespace {

struct Titles {
  std::vector<std::string> seen;
  static void record(const char* title, void* self) {
    static_cast<Titles*>(self)->seen.emplace_back(title);
  }
};

class WindowTitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OrvelEngineProperties properties{};
    properties.struct_size = sizeof(properties);
    properties.aot_library_path = ORVEL_ENGINE_TEST_CORE;
    m_engine = OrvelEngineCreate(&properties);
    ASSERT_NE(m_engine, nullptr);
  }
  void TearDown() override { OrvelEngineDestroy(m_engine); }

  OrvelEngineRef m_engine = nullptr;
  Titles m_titles;
};

TEST_F(WindowTitleTest, ReachesTheHostsHandlerAtOnceInUtf8) {
  OrvelEngineSetWindowTitleCallback(m_engine, &Titles::record, &m_titles);
  OrvelEngineSetWindowTitle(m_engine, "Orvel");
  OrvelEngineSetWindowTitle(m_engine, "\xD8\xAF\xD9\x88\xD8\xB1\xD9\x87 - Orvel");
  OrvelEngineSetWindowTitle(m_engine, nullptr);
  EXPECT_EQ(m_titles.seen,
            (std::vector<std::string>{"Orvel", "\xD8\xAF\xD9\x88\xD8\xB1\xD9\x87 - Orvel", ""}));
}

// Asked before the host listens: the latest title is kept and given to the
// handler when it is installed; after the handler is removed, nothing.
TEST_F(WindowTitleTest, TheLatestTitleWaitsForAHandler) {
  OrvelEngineSetWindowTitle(m_engine, "first");
  OrvelEngineSetWindowTitle(m_engine, "second");
  OrvelEngineSetWindowTitleCallback(m_engine, &Titles::record, &m_titles);
  EXPECT_EQ(m_titles.seen, std::vector<std::string>{"second"});
  OrvelEngineSetWindowTitleCallback(m_engine, &Titles::record, &m_titles);  // nothing pending
  EXPECT_EQ(m_titles.seen.size(), 1u);

  OrvelEngineSetWindowTitleCallback(m_engine, nullptr, nullptr);
  OrvelEngineSetWindowTitle(m_engine, "third");
  EXPECT_EQ(m_titles.seen.size(), 1u);
  Titles later;
  OrvelEngineSetWindowTitleCallback(m_engine, &Titles::record, &later);
  EXPECT_EQ(later.seen, std::vector<std::string>{"third"});
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The engine wants the toolkit before it loads a core.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  OrvelToolkitInitialize(argc, argv);
  return RUN_ALL_TESTS();
}
