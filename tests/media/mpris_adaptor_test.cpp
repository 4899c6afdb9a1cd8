// What the desktop's media session shows of the lesson on the session bus.
#include <gtest/gtest.h>

#include <QObject>

#include "media/linux/mpris_player_adaptor.h"
#include "media/player_handler.h"

namespace {

// A query (such as a signature) and a fragment are cut from xesam:url, while the port is kept.
TEST(MprisPlayerAdaptor, PublishesTheMediaAddressWithoutQueryOrFragment) {
  struct Case {
    const char* address;
    const char* published;
  };
  const Case cases[] = {
      {"https://media.example.com/l1.mp4", "https://media.example.com/l1.mp4"},
      {"https://media.example.com/l1.mp4?Signature=s3cr3t&Expires=1", "https://media.example.com/l1.mp4"},
      {"https://media.example.com/a/l1.m3u8#t=10", "https://media.example.com/a/l1.m3u8"},
      {"https://media.example.com:8443/l1.mp4?token=x#y", "https://media.example.com:8443/l1.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    QObject exported;
    orvel::PlayerHandler handler;
    orvel::MediaItem item;
    // The media item's id holds the media address that the adaptor publishes.
    item.id = c.address;
    item.title = "درس";
    handler.setAudioPlayer(item, nullptr);
    // The adaptor reads its metadata from the handler's current media item.
    orvel::platform::MprisPlayerAdaptor adaptor(&exported, &handler);
    const QVariantMap metadata = adaptor.metadata();
    EXPECT_EQ(metadata.value("xesam:url").toString(), c.published);
    EXPECT_EQ(metadata.value("xesam:title").toString(), "درس");
  }
}

}  // namespace
