/*
 * Tests MediaEvents, which handles media calls from the page and answers the page's permission
 * requests. A media call arrives as a JSON array whose first item names the command. SetUp builds
 * the PlayerHandler through the fake session service, and the commands change its media item and
 * playback state. Each "eval" the fake controller records is a script run in the page; the tests
 * count these to see which state changes come back to the page as host audio events. For
 * permissions, the platform Permissions service is consulted only for the microphone.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "home_fakes.h"
#include "media/media_events.h"
#include "media/player_handler.h"
#include "platform/media_session.h"
#include "platform/permissions.h"
#include "sync_wait.h"

using orvel::MediaAction;
using orvel::MediaEvents;
using orvel::PlayerHandler;
using orvel::ProcessingState;
using orvel::platform::PermissionResponse;
using orvel::platform::PermissionStatus;
using orvel::testing::syncWait;

namespace {

// A session service that only builds and keeps the handler.
class FakeMediaSession : public orvel::platform::MediaSessionService {
 public:
  // Keeps the built handler alive for the whole test; SetUp checks that orvel::playerHandler()
  // returns this same object.
  std::unique_ptr<PlayerHandler> handler;
  QCoro::Task<PlayerHandler*> init(Builder builder, const orvel::AudioServiceConfig&) override {
    handler = builder();
    co_return handler.get();
  }
};

// init takes its payload as JSON text, so objects are serialized first; the "not a text" case
// shows that a raw object is rejected.
QString initPayload(QJsonObject object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// album is null so the test can check that it becomes an absent value rather than an empty text.
const QJsonObject kLesson{{"url", "https://media.example.com/l1.mp4"},
                          {"title", "درس اول"},
                          {"artist", "استاد"},
                          {"album", QJsonValue()},
                          {"artwork", "https://media.example.com/l1.jpg"}};

class MediaEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    syncWait(orvel::initAudioService(m_session));
    ASSERT_EQ(orvel::playerHandler(), m_session.handler.get());
    m_context.controller = &m_controller;
  }
  PlayerHandler& handler() { return *orvel::playerHandler(); }
  // Runs the handler coroutine to completion; an exception from it reaches the caller as a throw.
  QJsonValue send(QJsonArray arguments) { return syncWait(m_events.handleMediaEvent(arguments)); }
  int evaluations() const { return static_cast<int>(std::count(m_controller.calls.begin(), m_controller.calls.end(), "eval")); }

  FakeMediaSession m_session;
  orvel::HomeContext m_context;
  orvel::testing::FakeController m_controller;
  // No permissions service: these tests send only media events. Declared after m_context, so it is
  // constructed after the context it refers to.
  MediaEvents m_events{m_context, nullptr};
};

// Before init, pause and play still update the handler's state, but no script is run in the page.
TEST_F(MediaEventsTest, PlayBeforeInitPublishesAStateButReachesNoPage) {
  ASSERT_TRUE(send({"pause"}).isNull());
  ASSERT_TRUE(send({"play"}).isNull());
  EXPECT_TRUE(handler().playbackState().playing);
  EXPECT_EQ(handler().playbackState().processingState, ProcessingState::Ready);
  EXPECT_EQ(evaluations(), 0);
}

// After a pause the middle of three controls is Play, all three are compact actions, the speed is
// 0 and one event reaches the page. Play turns the middle control into Pause at speed 1 and sends
// a second event.
TEST_F(MediaEventsTest, AfterInitPauseShowsPlayInTheMiddleAndComesBackAsAHostAudioEvent) {
  send({"init", initPayload(kLesson)});
  ASSERT_TRUE(handler().mediaItem().has_value());
  EXPECT_EQ(handler().mediaItem()->title, "درس اول");
  EXPECT_EQ(handler().mediaItem()->artist, QString("استاد"));
  EXPECT_FALSE(handler().mediaItem()->album.has_value());
  EXPECT_EQ(handler().mediaItem()->artUri, QUrl("https://media.example.com/l1.jpg"));

  send({"pause"});
  const auto& state = handler().playbackState();
  ASSERT_EQ(state.controls.size(), 3);
  EXPECT_EQ(state.controls[0].label, "Rewind");
  EXPECT_EQ(state.controls[1].action, MediaAction::Play);
  EXPECT_EQ(state.controls[1].label, "Play");
  EXPECT_EQ(state.controls[2].label, "Fast Forward");
  EXPECT_EQ(state.systemActions, (QList<MediaAction>{MediaAction::Rewind, MediaAction::FastForward}));
  EXPECT_EQ(state.androidCompactActionIndices, (QList<int>{0, 1, 2}));
  EXPECT_FALSE(state.playing);
  EXPECT_EQ(state.speed, 0.0);
  EXPECT_EQ(evaluations(), 1);

  send({"play"});
  EXPECT_EQ(handler().playbackState().controls[1].label, "Pause");
  EXPECT_EQ(handler().playbackState().speed, 1.0);
  EXPECT_EQ(evaluations(), 2);
}

// The arguments become a JSON array in the script: [] when empty, and double quotes around a text,
// so the single quote in "x'y" stays inside it.
TEST_F(MediaEventsTest, TheHostAudioEventScriptCarriesTheCommandAndItsArguments) {
  EXPECT_EQ(MediaEvents::hostAudioEventScript("pause", {}),
            "window.dispatchEvent(new CustomEvent('hostAudioEvent', { detail: {type: 'pause', data: []} }))");
  EXPECT_EQ(MediaEvents::hostAudioEventScript("seek", {12.5, "x'y"}),
            "window.dispatchEvent(new CustomEvent('hostAudioEvent', { detail: {type: 'seek', data: [12.5, \"x'y\"]} }))");
}

// stop leaves the state not playing and Idle, and reports to the page once.
TEST_F(MediaEventsTest, StopPublishesTheStopAndEndsIdle) {
  send({"init", initPayload(kLesson)});
  send({"stop"});
  EXPECT_FALSE(handler().playbackState().playing);
  EXPECT_EQ(handler().playbackState().processingState, ProcessingState::Idle);
  EXPECT_EQ(evaluations(), 1);
}

// A missing title or artwork, or an artist that is not text, rejects the whole payload. The
// payload must be text holding a JSON object. A rejected init answers null and sets neither a
// media item nor a command sink.
TEST_F(MediaEventsTest, BadInitPayloadsChangeNothing) {
  struct Case {
    const char* name;
    QJsonValue payload;
  };
  QJsonObject noTitle = kLesson, noArtwork = kLesson, numericArtist = kLesson;
  noTitle.remove("title");
  noArtwork.remove("artwork");
  numericArtist["artist"] = 7;
  const Case cases[] = {
      {"no title", initPayload(noTitle)},
      {"no artwork", initPayload(noArtwork)},
      {"numeric artist", initPayload(numericArtist)},
      {"not JSON", "{url:"},
      {"a JSON list", "[1]"},
      {"empty text", ""},
      {"not a text", kLesson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(send({"init", c.payload}).isNull());
    EXPECT_FALSE(handler().mediaItem().has_value());
    EXPECT_FALSE(handler().hasCommandSink());
  }
}

// Any position value answers null. The state stays playing, as init left it, and no event reaches
// the page.
TEST_F(MediaEventsTest, SeekIsAcceptedAndChangesNothing) {
  send({"init", initPayload(kLesson)});
  for (const QJsonValue& position : {QJsonValue(12.5), QJsonValue("12.5"), QJsonValue("soon"), QJsonValue()}) {
    EXPECT_TRUE(send({"seek", position}).isNull());
  }
  EXPECT_TRUE(handler().playbackState().playing);
  EXPECT_EQ(evaluations(), 0);
}

// A command that is not text, or init or seek without an argument, throws. An empty array and an
// unhandled command such as "rewind" answer null.
TEST_F(MediaEventsTest, MalformedEventsRejectThePageCallOrAreIgnored) {
  EXPECT_THROW(send({42}), std::exception);
  EXPECT_THROW(send({"init"}), std::exception);
  EXPECT_THROW(send({"seek"}), std::exception);
  EXPECT_TRUE(send({}).isNull());
  EXPECT_TRUE(send({"rewind"}).isNull());
}

// A disposed page gets no script. The event loop runs after detachFromPlayer before the check, so
// detaching may finish through queued work.
TEST_F(MediaEventsTest, ADisposedPageGetsNoCommandsAndDetachingEndsTheSessionIdle) {
  send({"init", initPayload(kLesson)});
  m_context.disposed = true;
  send({"pause"});
  EXPECT_EQ(evaluations(), 0);

  m_events.detachFromPlayer();
  QCoreApplication::processEvents();
  EXPECT_FALSE(handler().hasCommandSink());
  EXPECT_EQ(handler().playbackState().processingState, ProcessingState::Idle);
}

// The application's microphone permission as the permissions service sees it.
class FakePermissions : public orvel::platform::Permissions {
 public:
  // status answers microphoneStatus and requestAnswer answers requestMicrophone; calls records the
  // order in which they were asked.
  PermissionStatus status = PermissionStatus::Granted;
  PermissionStatus requestAnswer = PermissionStatus::Granted;
  QStringList calls;
  QCoro::Task<PermissionStatus> microphoneStatus() override {
    calls << "status";
    co_return status;
  }
  QCoro::Task<PermissionStatus> requestMicrophone() override {
    calls << "request";
    co_return requestAnswer;
  }
  QCoro::Task<> openAppSettings() override {
    calls << "settings";
    co_return;
  }
};

// Camera alone is granted without asking. With the microphone, a Denied status leads to a request
// whose answer decides. PermanentlyDenied opens the app settings and denies without requesting.
// The position of MICROPHONE in the list makes no difference.
TEST(MediaPermissionsTest, MicrophoneFollowsTheAppPermissionEverythingElseIsGranted) {
  struct Case {
    const char* name;
    QStringList resources;
    PermissionStatus status;
    PermissionStatus requestAnswer;
    PermissionResponse response;
    QStringList calls;
  };
  const Case cases[] = {
      {"camera alone", {"CAMERA"}, PermissionStatus::PermanentlyDenied, PermissionStatus::Denied,
       PermissionResponse::Grant, {}},
      {"microphone, granted", {"MICROPHONE"}, PermissionStatus::Denied, PermissionStatus::Granted,
       PermissionResponse::Grant, {"status", "request"}},
      {"microphone, refused", {"MICROPHONE", "CAMERA"}, PermissionStatus::Denied, PermissionStatus::Denied,
       PermissionResponse::Deny, {"status", "request"}},
      {"microphone, permanently denied", {"CAMERA", "MICROPHONE"}, PermissionStatus::PermanentlyDenied,
       PermissionStatus::Granted, PermissionResponse::Deny, {"status", "settings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePermissions permissions;
    permissions.status = c.status;
    permissions.requestAnswer = c.requestAnswer;
    orvel::HomeContext context;
    MediaEvents events(context, &permissions);
    const auto response = syncWait(events.handlePermissions({QUrl("https://app.example.com"), c.resources}));
    EXPECT_EQ(response, c.response);
    EXPECT_EQ(permissions.calls, c.calls);
  }
}

}  // namespace
