/*
 * Connects the page to UserTagService. Five named handlers turn page call arguments into service
 * calls and answer with a JSON value, falling back to false or an empty array on bad input or
 * failure. An injected script publishes a page API that calls those handlers through the host
 * bridge. It also wraps fetch and XMLHttpRequest so that successful responses from login- or
 * logout-looking addresses trigger the same calls. Notification addresses reach the home page
 * through the process-wide hook, which an instance points at itself while attached.
 */
#include "tags/user_tags.h"

#include <QDebug>
#include <QJsonObject>

#include <cmath>

#include "common/async.h"
#include "tags/notification_url_hook.h"
#include "tags/user_tag_service.h"

namespace orvel {
namespace {

// The user id the page gave: a text as it is, a number in its decimal form
// (42, not 42.0). Anything else (null, a missing member, an object) gives no
// id, so no user named "null" is ever recorded.
QString userIdText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) {
    const double number = value.toDouble();
    // Whole numbers below the bound go through qint64, so 42.0 gives "42"; other numbers print
    // with up to 17 significant digits, so 1.5 gives "1.5".
    if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 9007199254740992.0) {
      return QString::number(static_cast<qint64>(number));
    }
    return QString::number(number, 'g', 17);
  }
  return {};
}

QCoro::Task<QJsonValue> onUserLogin(QJsonArray arguments) {
  try {
    if (arguments.isEmpty()) co_return false;
    const QJsonValue first = arguments.first();
    // The page API sends an object carrying a userId member, but a bare string or number as the
    // first argument is also taken as the id itself.
    const QString userId = userIdText(first.isObject() ? first.toObject().value(QStringLiteral("userId")) : first);
    // This also rejects an empty string from the page, so a login with "" records nothing.
    if (userId.isEmpty()) co_return false;
    co_await UserTagService::handleUserLogin(userId);
    co_return true;
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<QJsonValue> onUserLogout(QJsonArray) {
  try {
    co_await UserTagService::handleUserLogout();
    co_return true;
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<QJsonValue> getUserTags(QJsonArray) {
  try {
    // The stored list becomes a JSON array of strings; a failure inside the service already yields
    // an empty list.
    co_return QJsonArray::fromStringList(co_await UserTagService::getUserTags());
  } catch (...) {
    co_return QJsonArray();
  }
}

}  // namespace

QList<std::pair<QString, platform::JavaScriptHandler>> UserTags::handlers() {
  return {
      {QStringLiteral("onUserLogin"), onUserLogin},
      {QStringLiteral("onUserLogout"), onUserLogout},
      {QStringLiteral("addUserTag"), [](QJsonArray a) { return updateUserTag(std::move(a), true); }},
      {QStringLiteral("removeUserTag"), [](QJsonArray a) { return updateUserTag(std::move(a), false); }},
      {QStringLiteral("getUserTags"), getUserTags},
  };
}

QCoro::Task<QJsonValue> UserTags::updateUserTag(QJsonArray arguments, bool add) {
  try {
    // Only the first argument counts; a number or a missing argument answers false without
    // reaching the service.
    if (arguments.isEmpty() || !arguments.first().isString()) co_return false;
    const QString tag = arguments.first().toString();
    if (tag.isEmpty()) co_return false;
    if (add) {
      co_await UserTagService::addUserTag(tag);
    } else {
      co_await UserTagService::removeUserTag(tag);
    }
    co_return true;
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<> UserTags::injectUserTagScript() {
  auto* controller = m_context.controller;
  if (controller == nullptr) co_return;
  try {
    co_await controller->evaluateJavascript(userTagScript());
  } catch (...) {
    // A failed evaluation is only logged, so injection never interrupts its caller.
    qDebug().noquote() << QStringLiteral("Error injecting user tag script: ") + errorText(std::current_exception());
  }
}

void UserTags::handleNotificationUrl(const QString& url) {
  // Without a controller or an opener, the address is dropped, not queued.
  if (m_context.controller == nullptr || !m_openAppUrlOnHomePage) return;
  spawn(m_openAppUrlOnHomePage(QUrl(url)));
}

void UserTags::attachNotificationHook() {
  // The handler captures this, so detachNotificationHook has to run before the object goes away;
  // clear leaves the hook alone if another owner has since taken it.
  NotificationUrlHook::set(this, [this](const QString& url) { handleNotificationUrl(url); });
}

void UserTags::detachNotificationHook() { NotificationUrlHook::clear(this); }

QString UserTags::userTagScript() {
  // Each bridge call resolves with its fallback instead of rejecting, whether the bridge is
  // missing, throws or rejects. The page API is reassigned on every run, while a window flag keeps
  // repeated injection into the same page from wrapping fetch and XMLHttpRequest twice. Only
  // string fetch inputs are inspected, and a login needs a 2xx response whose JSON carries a
  // truthy userId.
  return QStringLiteral(R"JS((function () {
  'use strict';
  var call = function (name, args, fallback) {
    return new Promise(function (resolve) {
      var pending;
      try {
        pending = window.hostBridge.callHandler.apply(window.hostBridge, [name].concat(args));
      } catch (e) {
        resolve(fallback);
        return;
      }
      Promise.resolve(pending).then(resolve, function () { resolve(fallback); });
    });
  };
  var api = {
    login: function (userId, userData) {
      if (userData === undefined) userData = {};
      return call('onUserLogin', [{ userId: userId, userData: userData }], false);
    },
    logout: function () { return call('onUserLogout', [], false); },
    addTag: function (tag) { return call('addUserTag', [tag], false); },
    removeTag: function (tag) { return call('removeUserTag', [tag], false); },
    getTags: function () {
      return call('getUserTags', [], []).then(function (tags) { return tags ? tags : []; });
    }
  };
  window.OrvelUserTags = api;

  if (!window.__orvelUserTagHooksInstalled) {
    window.__orvelUserTagHooksInstalled = true;
    var isLogin = function (url) {
      return url.indexOf('/login') !== -1 || url.indexOf('/auth') !== -1 || url.indexOf('/signin') !== -1;
    };
    var isLogout = function (url) {
      return url.indexOf('/logout') !== -1 || url.indexOf('/signout') !== -1;
    };
    var succeeded = function (status) { return status >= 200 && status <= 299; };
    var loginWith = function (data) {
      if (data && data.userId) return window.OrvelUserTags.login(data.userId, data);
      return undefined;
    };

    var originalFetch = window.fetch;
    if (typeof originalFetch === 'function') {
      window.fetch = function (input) {
        var request = originalFetch.apply(window, arguments);
        if (typeof input !== 'string') return request;
        if (isLogin(input)) {
          return request.then(function (response) {
            if (!succeeded(response.status)) return response;
            return response.clone().json().then(loginWith).then(
              function () { return response; }, function () { return response; });
          });
        }
        if (isLogout(input)) {
          return request.then(function (response) {
            if (!succeeded(response.status)) return response;
            return window.OrvelUserTags.logout().then(
              function () { return response; }, function () { return response; });
          });
        }
        return request;
      };
    }

    var Request = window.XMLHttpRequest;
    if (Request && Request.prototype) {
      var originalOpen = Request.prototype.open;
      var originalSend = Request.prototype.send;
      Request.prototype.open = function (method, url) {
        this.__orvelUserTagUrl = url;
        return originalOpen.apply(this, arguments);
      };
      Request.prototype.send = function () {
        var url = this.__orvelUserTagUrl;
        if (typeof url === 'string') {
          var xhr = this;
          xhr.addEventListener('load', function () {
            if (!succeeded(xhr.status)) return;
            if (isLogin(url)) {
              try { loginWith(JSON.parse(xhr.responseText)); } catch (e) {}
            } else if (isLogout(url)) {
              window.OrvelUserTags.logout();
            }
          });
        }
        return originalSend.apply(this, arguments);
      };
    }
  }

  window.triggerUserLogin = api.login;
  window.triggerUserLogout = api.logout;
  window.addUserTag = api.addTag;
  window.removeUserTag = api.removeTag;
  window.getUserTags = api.getTags;
  console.log('Orvel User Tag Management API loaded');
})();)JS");
}

}  // namespace orvel
