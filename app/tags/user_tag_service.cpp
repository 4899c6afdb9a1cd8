/*
 * Keeps the user's login flag, id and tag list in a preferences store, and mirrors each tag as a
 * messaging topic named with the "tag_" prefix. Each changing public operation first takes a turn
 * from one shared serial queue and holds it until it finishes, so read-modify-write cycles on the
 * tag list never interleave. The private helpers below assume that turn is already held. Failures
 * after the turn is taken are caught, and the caller sees completion or a fallback value. The
 * store and messaging service come from configure, or from the process-wide defaults when unset.
 */
#include "tags/user_tag_service.h"

#include <QDebug>

#include "common/async.h"
#include "common/serial_queue.h"
#include "common/shared_preferences.h"
#include "platform/messaging.h"

namespace orvel {
namespace {

SharedPreferencesService* g_preferences = nullptr;
platform::Messaging* g_messaging = nullptr;

SharedPreferencesService& preferences() {
  return g_preferences ? *g_preferences : SharedPreferencesService::instance();
}

platform::Messaging& messaging() {
  if (g_messaging) return *g_messaging;
  // Created on first use, only when no messaging service was configured, and kept for the rest of
  // the process.
  static const std::unique_ptr<platform::Messaging> platformMessaging = platform::Messaging::createDefault();
  return *platformMessaging;
}

// Every change of the stored login state and tag list takes its turn here.
SerialQueue& changes() {
  static SerialQueue queue;
  return queue;
}

QString topicOf(const QString& tag) { return QStringLiteral("tag_") + tag; }

}  // namespace

void UserTagService::configure(SharedPreferencesService* preferencesService, platform::Messaging* messagingService) {
  g_preferences = preferencesService;
  g_messaging = messagingService;
}

QCoro::Task<> UserTagService::handleUserLogin(QString userId) {
  // The turn is held until the coroutine ends, so the three writes below form one change that no
  // queued operation can split.
  auto turn = co_await changes().take();
  try {
    co_await storeLoginStatus(true, userId);
    co_await addTag(QString::fromLatin1(kLoggedInTag));
    co_await addTag(QStringLiteral("user_") + userId);
  } catch (...) {
  }
}

QCoro::Task<> UserTagService::handleUserLogout() {
  auto turn = co_await changes().take();
  try {
    co_await preferences().init();
    // storeLoginStatus below is given no id, so the stored id stays as it was; the id read here
    // names the "user_" tag to drop.
    const std::optional<QString> userId = preferences().getValue<QString>(QString::fromLatin1(kUserIdKey));
    co_await storeLoginStatus(false, std::nullopt);
    const QStringList tags = co_await readTags();
    QStringList leaving;
    // Tags are collected first and then removed one at a time, each removeTag re-reading and
    // rewriting the list. With stored id 7 and tags logged_in, user_7, role_admin and news, the
    // first three go and news stays.
    for (const QString& tag : tags) {
      const bool loginTag = tag == QLatin1String(kLoggedInTag) ||
                            (userId && tag == QStringLiteral("user_") + *userId) ||
                            tag.startsWith(QLatin1String("role_")) ||
                            tag.startsWith(QLatin1String("subscription_"));
      if (loginTag) leaving << tag;
    }
    for (const QString& tag : leaving) co_await removeTag(tag);
  } catch (...) {
  }
}

QCoro::Task<> UserTagService::setUserLoginStatus(bool loggedIn, std::optional<QString> userId) {
  auto turn = co_await changes().take();
  try {
    co_await storeLoginStatus(loggedIn, userId);
  } catch (...) {
  }
}

QCoro::Task<std::optional<QString>> UserTagService::getUserId() {
  try {
    co_await preferences().init();
    co_return preferences().getValue<QString>(QString::fromLatin1(kUserIdKey));
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<QStringList> UserTagService::getUserTags() {
  try {
    co_return co_await readTags();
  } catch (...) {
    co_return QStringList();
  }
}

QCoro::Task<> UserTagService::addUserTag(QString tag) {
  auto turn = co_await changes().take();
  try {
    co_await addTag(tag);
  } catch (...) {
  }
}

QCoro::Task<> UserTagService::removeUserTag(QString tag) {
  auto turn = co_await changes().take();
  try {
    co_await removeTag(tag);
  } catch (...) {
  }
}

// ---- inside a turn ---------------------------------------------------------------

QCoro::Task<> UserTagService::storeLoginStatus(bool loggedIn, const std::optional<QString>& userId) {
  co_await preferences().setValue(QString::fromLatin1(kLoginStatusKey), loggedIn);
  if (userId) co_await preferences().setValue(QString::fromLatin1(kUserIdKey), *userId);
}

QCoro::Task<QStringList> UserTagService::readTags() {
  co_await preferences().init();
  co_return preferences().getValue<QStringList>(QString::fromLatin1(kTagsKey)).value_or(QStringList());
}

QCoro::Task<> UserTagService::addTag(const QString& tag) {
  QStringList tags = co_await readTags();
  // A tag already present is neither stored again nor resubscribed, so the list never holds
  // duplicates.
  if (tags.contains(tag)) co_return;
  tags << tag;
  co_await preferences().setValue(QString::fromLatin1(kTagsKey), tags);
  co_await subscribeToTagTopic(tag);
}

QCoro::Task<> UserTagService::removeTag(const QString& tag) {
  QStringList tags = co_await readTags();
  // An absent tag returns early without touching the store or messaging.
  if (!tags.contains(tag)) co_return;
  tags.removeAll(tag);
  co_await preferences().setValue(QString::fromLatin1(kTagsKey), tags);
  co_await unsubscribeFromTagTopic(tag);
}

QCoro::Task<> UserTagService::subscribeToTagTopic(QString tag) {
  try {
    co_await messaging().subscribeToTopic(topicOf(tag));
  } catch (...) {
    // No messaging service on the desktop: the stored tag is kept.
  }
}

QCoro::Task<> UserTagService::unsubscribeFromTagTopic(QString tag) {
  try {
    co_await messaging().unsubscribeFromTopic(topicOf(tag));
  } catch (...) {
  }
}

}  // namespace orvel
