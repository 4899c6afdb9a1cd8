#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <deque>
#include <memory>

#include "common/async.h"
#include "common/promise.h"
#include "common/shared_preferences.h"
#include "home_fakes.h"
#include "platform/messaging.h"
#include "sync_wait.h"
#include "tags/notification_url_hook.h"
#include "tags/user_tag_service.h"
#include "tags/user_tags.h"

using orvel::SharedPreferencesService;
using orvel::UserTags;
using orvel::UserTagService;
using orvel::testing::syncWait;

namespace {

// Records the topic requests; absent: every request fails as on the desktop;
// holdSubscriptions: subscriptions wait until the test releases them.
class FakeMessaging : public orvel::platform::Messaging {
 public:
  QStringList requests;
  bool absent = false;
  bool holdSubscriptions = false;
  std::deque<orvel::Promise<void>> held;

  QCoro::Task<> subscribeToTopic(QString topic) override {
    requests << "subscribe " + topic;
    if (absent) throw std::runtime_error("no messaging service");
    if (holdSubscriptions) {
      orvel::Promise<void> wait;
      held.push_back(wait);
      co_await wait.future();
    }
  }
  QCoro::Task<> unsubscribeFromTopic(QString topic) override {
    requests << "unsubscribe " + topic;
    if (absent) throw std::runtime_error("no messaging service");
    co_return;
  }
  void releaseOne() {
    auto next = held.front();
    held.pop_front();
    next.resolve();
  }
};

class UserTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_preferences = std::make_unique<SharedPreferencesService>(m_folder.path());
    UserTagService::configure(m_preferences.get(), &m_messaging);
  }
  void TearDown() override { UserTagService::configure(nullptr, nullptr); }

  QStringList tags() { return syncWait(UserTagService::getUserTags()); }
  void storeTags(const QStringList& tags) { syncWait(m_preferences->setValue("user_tags", tags)); }
  // The stored values as a later start of the program sees them.
  SharedPreferencesService reopened() {
    SharedPreferencesService later(m_folder.path());
    syncWait(later.init());
    return later;
  }
  QJsonValue callHandler(const QString& name, QJsonArray arguments) {
    for (const auto& [handlerName, handler] : UserTags::handlers()) {
      if (handlerName == name) return syncWait(handler(arguments));
    }
    ADD_FAILURE() << "no handler " << name.toStdString();
    return {};
  }

  QTemporaryDir m_folder;
  std::unique_ptr<SharedPreferencesService> m_preferences;
  FakeMessaging m_messaging;
};

TEST_F(UserTagsTest, LoginStoresTheUserAndItsTagsAndRequestsTheirTopics) {
  EXPECT_EQ(callHandler("onUserLogin", {QJsonObject{{"userId", 42}, {"userData", QJsonObject{}}}}), QJsonValue(true));

  auto later = reopened();
  EXPECT_EQ(later.getValue<bool>("user_login_status"), true);
  EXPECT_EQ(later.getValue<QString>("user_id"), QString("42"));
  EXPECT_EQ(later.getValue<QStringList>("user_tags"), (QStringList{"logged_in", "user_42"}));
  EXPECT_EQ(m_messaging.requests, (QStringList{"subscribe tag_logged_in", "subscribe tag_user_42"}));
}

TEST_F(UserTagsTest, LoginHandlerTakesATextANumberOrAnObjectAndRefusesEmptyIds) {
  struct Case {
    const char* name;
    QJsonArray arguments;
    bool answer;
    QString storedId;
  };
  const Case cases[] = {
      {"text id", {"abc"}, true, "abc"},
      {"number id", {7}, true, "7"},
      {"object with text id", {QJsonObject{{"userId", "u9"}}}, true, "u9"},
      {"no argument", {}, false, {}},
      {"empty text", {""}, false, {}},
      {"object with empty id", {QJsonObject{{"userId", ""}}}, false, {}},
      {"object without id", {QJsonObject{{"name", "x"}}}, false, {}},
      {"null id", {QJsonValue()}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    SharedPreferencesService preferences(folder.path());
    UserTagService::configure(&preferences, &m_messaging);
    EXPECT_EQ(callHandler("onUserLogin", c.arguments), QJsonValue(c.answer));
    syncWait(preferences.init());
    if (c.answer) {
      EXPECT_EQ(preferences.getValue<QString>("user_id"), c.storedId);
      EXPECT_EQ(preferences.getValue<QStringList>("user_tags"), (QStringList{"logged_in", "user_" + c.storedId}));
    } else {
      EXPECT_FALSE(preferences.getValue<QString>("user_id").has_value());
      EXPECT_FALSE(preferences.getValue<QStringList>("user_tags").has_value());
    }
  }
}

TEST_F(UserTagsTest, TagHandlersAcceptOnlyNonEmptyTexts) {
  for (const char* name : {"addUserTag", "removeUserTag"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(callHandler(name, {}), QJsonValue(false));
    EXPECT_EQ(callHandler(name, {42}), QJsonValue(false));
    EXPECT_EQ(callHandler(name, {""}), QJsonValue(false));
    EXPECT_EQ(callHandler(name, {QJsonObject{{"tag", "x"}}}), QJsonValue(false));
  }
  EXPECT_TRUE(tags().isEmpty());
  EXPECT_TRUE(m_messaging.requests.isEmpty());
}

TEST_F(UserTagsTest, AddingKeepsOrderWithoutDuplicatesAndRemovingAnAbsentTagDoesNothing) {
  EXPECT_EQ(callHandler("addUserTag", {"city_tehran"}), QJsonValue(true));
  EXPECT_EQ(callHandler("addUserTag", {"role_teacher"}), QJsonValue(true));
  EXPECT_EQ(callHandler("addUserTag", {"city_tehran"}), QJsonValue(true));
  EXPECT_EQ(callHandler("removeUserTag", {"missing"}), QJsonValue(true));
  EXPECT_EQ(callHandler("getUserTags", {}), QJsonValue(QJsonArray{"city_tehran", "role_teacher"}));
  EXPECT_EQ(m_messaging.requests, (QStringList{"subscribe tag_city_tehran", "subscribe tag_role_teacher"}));

  EXPECT_EQ(callHandler("removeUserTag", {"city_tehran"}), QJsonValue(true));
  EXPECT_EQ(tags(), QStringList{"role_teacher"});
  EXPECT_EQ(m_messaging.requests.last(), "unsubscribe tag_city_tehran");
}

TEST_F(UserTagsTest, LogoutRemovesTheLoginUserRoleAndSubscriptionTagsOnly) {
  syncWait(m_preferences->setValue("user_id", QString("42")));
  syncWait(m_preferences->setValue("user_login_status", true));
  storeTags({"logged_in", "user_42", "role_teacher", "subscription_gold", "user_7", "city_tehran"});

  EXPECT_EQ(callHandler("onUserLogout", {}), QJsonValue(true));

  auto later = reopened();
  EXPECT_EQ(later.getValue<QStringList>("user_tags"), (QStringList{"user_7", "city_tehran"}));
  EXPECT_EQ(later.getValue<bool>("user_login_status"), false);
  EXPECT_EQ(later.getValue<QString>("user_id"), QString("42"));  // kept
  EXPECT_EQ(m_messaging.requests, (QStringList{"unsubscribe tag_logged_in", "unsubscribe tag_user_42",
                                               "unsubscribe tag_role_teacher", "unsubscribe tag_subscription_gold"}));
}

TEST_F(UserTagsTest, LogoutWithoutAStoredUserKeepsEveryUserTag) {
  storeTags({"logged_in", "user_42", "role_x"});
  syncWait(UserTagService::handleUserLogout());
  EXPECT_EQ(tags(), QStringList{"user_42"});
}

TEST_F(UserTagsTest, WithoutAMessagingServiceTagsAreStillStoredAndHandlersAnswerTrue) {
  m_messaging.absent = true;
  EXPECT_EQ(callHandler("onUserLogin", {"42"}), QJsonValue(true));
  EXPECT_EQ(callHandler("addUserTag", {"role_a"}), QJsonValue(true));
  EXPECT_EQ(tags(), (QStringList{"logged_in", "user_42", "role_a"}));
  EXPECT_EQ(callHandler("onUserLogout", {}), QJsonValue(true));
  EXPECT_TRUE(tags().isEmpty());
}

TEST_F(UserTagsTest, AValueStoredWithAnotherKindGivesTheFallbacks) {
  syncWait(m_preferences->setValue("user_tags", QString("not a list")));
  syncWait(m_preferences->setValue("user_id", qint64(5)));
  EXPECT_EQ(callHandler("getUserTags", {}), QJsonValue(QJsonArray()));
  EXPECT_FALSE(syncWait(UserTagService::getUserId()).has_value());
  EXPECT_EQ(callHandler("addUserTag", {"a"}), QJsonValue(true));  // swallowed
}

// A logout that arrives while the login still waits for the messaging
// service runs after it, so it removes both login tags.
TEST_F(UserTagsTest, OverlappingChangesRunOneAfterAnother) {
  m_messaging.holdSubscriptions = true;
  bool loginDone = false, logoutDone = false, addDone = false;
  orvel::spawn([](bool& done) -> QCoro::Task<> {
    co_await UserTagService::handleUserLogin("42");
    done = true;
  }(loginDone));
  orvel::spawn([](bool& done) -> QCoro::Task<> {
    co_await UserTagService::handleUserLogout();
    done = true;
  }(logoutDone));
  orvel::spawn([](bool& done) -> QCoro::Task<> {
    co_await UserTagService::addUserTag("city_tehran");
    done = true;
  }(addDone));
  ASSERT_EQ(m_messaging.held.size(), 1u);  // logged_in's subscription
  EXPECT_FALSE(logoutDone);
  m_messaging.releaseOne();                // user_42's subscription is next
  ASSERT_EQ(m_messaging.held.size(), 1u);
  m_messaging.releaseOne();
  ASSERT_TRUE(loginDone);
  ASSERT_TRUE(logoutDone);
  ASSERT_EQ(m_messaging.held.size(), 1u);  // city_tehran's subscription
  m_messaging.releaseOne();
  EXPECT_TRUE(addDone);
  EXPECT_EQ(tags(), QStringList{"city_tehran"});
}

TEST_F(UserTagsTest, TheScriptRunsOnlyOnceTheBrowserExists) {
  orvel::HomeContext context;
  UserTags userTags(context, {});
  syncWait(userTags.injectUserTagScript());  // no controller: nothing

  orvel::testing::FakeController controller;
  context.controller = &controller;
  syncWait(userTags.injectUserTagScript());
  EXPECT_EQ(controller.calls, std::vector<std::string>{"eval"});
  EXPECT_TRUE(UserTags::userTagScript().contains("Orvel User Tag Management API loaded"));
}

TEST_F(UserTagsTest, NotificationAddressesOpenOnTheHomePageThatHoldsTheHook) {
  orvel::HomeContext context;
  QList<QUrl> opened;
  auto open = [&opened](QUrl url) -> QCoro::Task<> {
    opened << url;
    co_return;
  };
  UserTags first(context, open), second(context, open);
  first.attachNotificationHook();
  EXPECT_TRUE(orvel::NotificationUrlHook::dispatch("https://app.example.com/a"));
  EXPECT_TRUE(opened.isEmpty());  // no browser yet: ignored

  orvel::testing::FakeController controller;
  context.controller = &controller;
  orvel::NotificationUrlHook::dispatch("https://app.example.com/b");
  EXPECT_EQ(opened, QList<QUrl>{QUrl("https://app.example.com/b")});

  second.attachNotificationHook();
  first.detachNotificationHook();  // no longer the holder: the hook stays
  EXPECT_EQ(orvel::NotificationUrlHook::owner(), &second);
  second.detachNotificationHook();
  EXPECT_FALSE(orvel::NotificationUrlHook::dispatch("https://app.example.com/c"));
}

}  // namespace
