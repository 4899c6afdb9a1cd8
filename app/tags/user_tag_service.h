#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace orvel {

class SharedPreferencesService;
namespace platform {
class Messaging;
}

// The user's login state, id and tags, kept in the preferences store, each
// tag mirrored as the messaging topic "tag_<tag>".
//
// Static operations on process-wide state. None of them fails: failures
// inside (storage, messaging) are caught and ignored, with the fallback
// result. Changes of the tag list (login, logout, add, remove) run one
// after another, so two overlapping callers never lose each other's update.
//
// Thread: UI thread.
class UserTagService {
 public:
  UserTagService() = delete;

  static constexpr const char* kLoginStatusKey = "user_login_status";
  static constexpr const char* kUserIdKey = "user_id";
  static constexpr const char* kTagsKey = "user_tags";
  static constexpr const char* kLoggedInTag = "logged_in";

  static QCoro::Task<> handleUserLogin(QString userId);
  static QCoro::Task<> handleUserLogout();
  static QCoro::Task<> setUserLoginStatus(bool loggedIn, std::optional<QString> userId = std::nullopt);
  static QCoro::Task<std::optional<QString>> getUserId();
  static QCoro::Task<QStringList> getUserTags();
  static QCoro::Task<> addUserTag(QString tag);
  static QCoro::Task<> removeUserTag(QString tag);

  // The store and the messaging service used; both borrowed and must
  // outlive every operation. Unset (nullptr): the process-wide store and
  // the platform's messaging service.
  static void configure(SharedPreferencesService* preferences, platform::Messaging* messaging);

 private:
  static QCoro::Task<> addTag(const QString& tag);
  static QCoro::Task<> removeTag(const QString& tag);
  static QCoro::Task<> storeLoginStatus(bool loggedIn, const std::optional<QString>& userId);
  static QCoro::Task<QStringList> readTags();
  static QCoro::Task<> subscribeToTagTopic(QString tag);
  static QCoro::Task<> unsubscribeFromTagTopic(QString tag);
};

}  // namespace orvel
