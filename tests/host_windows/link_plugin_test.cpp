// The Windows link plug-in in-process, over the stand-in engine's
// registrars: what a later start's WM_COPYDATA gets as its answer, and how
// links reach the link source's listener.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "link_plugin.h"
#include "test_support.h"

namespace {

using orvel::host::kLinkCopyDataTag;
using orvel::host::LinkPlugin;

struct Received {
  std::vector<std::string> links;
  bool insideSetListener = false;
};

void Listener(const char* link, size_t size, void* data) {
  auto* received = static_cast<Received*>(data);
  EXPECT_FALSE(received->insideSetListener) << "delivered from inside set_listener";
  received->links.emplace_back(link, size);
}

// The answer a later start would get for `link`.
LRESULT HandOver(LinkPlugin& plugin, const std::string& link, ULONG_PTR tag = kLinkCopyDataTag) {
  COPYDATASTRUCT data = {};
  data.dwData = tag;
  data.cbData = static_cast<DWORD>(link.size());
  data.lpData = const_cast<char*>(link.data());
  LRESULT result = -1;
  EXPECT_TRUE(plugin.HandleCopyData(&data, &result) || tag != kLinkCopyDataTag);
  return result;
}

// Runs the message loop until `count` links arrived (bounded).
bool PumpUntil(const Received& received, size_t count) {
  return orvel::test::WaitUntil([&] {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    return received.links.size() >= count;
  });
}

class LinkPluginTest : public testing::Test {
 protected:
  void SetUp() override {
    char program[] = "test";
    char* argv[] = {program, nullptr};
    ASSERT_TRUE(OrvelToolkitInitialize(1, argv));
    OrvelEngineProperties properties = {};
    properties.struct_size = sizeof(properties);
    properties.assets_path = "data\\assets";
    properties.aot_library_path = "data\\app.so";
    m_engine = OrvelEngineCreate(&properties);
    ASSERT_NE(m_engine, nullptr);
  }
  void TearDown() override {
    if (m_engine != nullptr) OrvelEngineDestroy(m_engine);
  }

  // The source published on the engine, with this test's listener.
  void Listen(Received& received) {
    auto* source = static_cast<OrvelLinkSource*>(
        OrvelPluginRegistrarGetInstance(OrvelEngineGetPluginRegistrar(m_engine, ORVEL_LINKS_PLUGIN_NAME)));
    ASSERT_NE(source, nullptr);
    received.insideSetListener = true;
    source->set_listener(source->self, &Listener, &received);
    received.insideSetListener = false;
  }

  OrvelEngineRef m_engine = nullptr;
};

TEST_F(LinkPluginTest, TakesLinksOnlyWhileAnEngineRuns) {
  LinkPlugin plugin(std::nullopt);
  EXPECT_EQ(HandOver(plugin, "orvel://open/courses/1"), FALSE) << "no engine yet";

  plugin.PublishTo(OrvelEngineGetPluginRegistrar(m_engine, ORVEL_LINKS_PLUGIN_NAME));
  EXPECT_EQ(HandOver(plugin, "orvel://open/courses/2"), TRUE);
  EXPECT_EQ(HandOver(plugin, ""), FALSE) << "an empty link is refused";
  EXPECT_EQ(HandOver(plugin, std::string(64 * 1024 + 1, 'a')), FALSE) << "too long";

  COPYDATASTRUCT other = {};
  other.dwData = 0x1234;
  LRESULT result = -1;
  EXPECT_FALSE(plugin.HandleCopyData(&other, &result)) << "another sender's data is not a link";

  OrvelEngineDestroy(m_engine);
  m_engine = nullptr;
  EXPECT_EQ(HandOver(plugin, "orvel://open/courses/3"), FALSE) << "the engine has shut down";
}

TEST_F(LinkPluginTest, DeliversTheCommandLineLinkFirstThenLaterOnesInOrder) {
  LinkPlugin plugin(std::string("orvel://open/courses/12?tab=2"));
  plugin.PublishTo(OrvelEngineGetPluginRegistrar(m_engine, ORVEL_LINKS_PLUGIN_NAME));
  ASSERT_EQ(HandOver(plugin, "orvel://open/courses/13"), TRUE) << "kept until the core listens";

  Received received;
  Listen(received);
  ASSERT_TRUE(PumpUntil(received, 2));
  ASSERT_EQ(HandOver(plugin, "https://example.invalid/\xD8\xB3"), TRUE);
  ASSERT_TRUE(PumpUntil(received, 3));
  EXPECT_EQ(received.links, (std::vector<std::string>{"orvel://open/courses/12?tab=2",
                                                     "orvel://open/courses/13",
                                                     "https://example.invalid/\xD8\xB3"}));
  // The host's plug-in outlives every engine it is published on.
  OrvelEngineDestroy(m_engine);
  m_engine = nullptr;
}

// 32 links wait for the core at most. A sender told "taken" trusts that its
// link arrives, so one more is refused rather than dropping an older one.
TEST_F(LinkPluginTest, RefusesLinksOnceFullAndDeliversEveryLinkItTook) {
  LinkPlugin plugin(std::nullopt);
  plugin.PublishTo(OrvelEngineGetPluginRegistrar(m_engine, ORVEL_LINKS_PLUGIN_NAME));
  std::vector<std::string> taken;
  for (int i = 0; i < 32; ++i) {
    taken.push_back("orvel://open/courses/" + std::to_string(i));
    ASSERT_EQ(HandOver(plugin, taken.back()), TRUE) << i;
  }
  EXPECT_EQ(HandOver(plugin, "orvel://open/courses/32"), FALSE) << "full";

  Received received;
  Listen(received);
  ASSERT_TRUE(PumpUntil(received, 32));
  EXPECT_EQ(received.links, taken);
  EXPECT_EQ(HandOver(plugin, "orvel://open/courses/33"), TRUE) << "room again once delivered";
  ASSERT_TRUE(PumpUntil(received, 33));
  OrvelEngineDestroy(m_engine);
  m_engine = nullptr;
}

// The core reads links as UTF-8; bytes that are not would reach it altered
// (U+FFFD in place of each broken sequence).
TEST_F(LinkPluginTest, RefusesLinksThatAreNotUtf8) {
  LinkPlugin plugin(std::nullopt);
  plugin.PublishTo(OrvelEngineGetPluginRegistrar(m_engine, ORVEL_LINKS_PLUGIN_NAME));
  EXPECT_EQ(HandOver(plugin, "orvel://open/caf\xE9"), FALSE) << "latin-1";
  EXPECT_EQ(HandOver(plugin, "orvel://open/\xED\xA0\x80"), FALSE) << "a surrogate";
  EXPECT_EQ(HandOver(plugin, "orvel://open/\xD8"), FALSE) << "cut short";
  ASSERT_EQ(HandOver(plugin, "orvel://open/\xD8\xAF\xD8\xB1\xD8\xB3"), TRUE);

  Received received;
  Listen(received);
  ASSERT_TRUE(PumpUntil(received, 1));
  EXPECT_EQ(received.links, std::vector<std::string>{"orvel://open/\xD8\xAF\xD8\xB1\xD8\xB3"});
  OrvelEngineDestroy(m_engine);
  m_engine = nullptr;
}

}  // namespace
