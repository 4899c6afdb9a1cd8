// The page handlers as the bridge gets them: in their fixed order, and the
// file content's encoded answer reaching the page as the value it encodes
// where the browser has no route for encoded answers of its own.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "home/home_web_view.h"
#include "home_fakes.h"
#include "sync_wait.h"

using orvel::HomeWebView;
using orvel::HomeWebViewHandlers;
using orvel::testing::FakeController;
using orvel::testing::syncWait;

namespace {

orvel::platform::JavaScriptHandler answering(QJsonValue value) {
  return [value](QJsonArray) -> QCoro::Task<QJsonValue> { co_return value; };
}

TEST(HomeWebView, RegistersTheHandlersInTheirOrderAndDecodesEncodedAnswers) {
  HomeWebViewHandlers handlers;
  handlers.onMediaEvent = answering(1);
  handlers.onDownloadEvent = answering(2);
  handlers.onAppContextMenuAction = answering(3);
  handlers.onGetFileContent = [](QJsonArray arguments) -> QCoro::Task<QByteArray> {
    const QString url = arguments.first().toObject().value("url").toString();
    if (url == "nothing") co_return "null";
    if (url == "not stored") co_return "\"null\"";
    co_return "\"[1,2,255]\"";
  };
  handlers.onRemoveDownloadedFile = answering(5);
  handlers.extra = {{"onUserLogin", answering(6)}};
  FakeController controller;
  HomeWebView::registerJavaScriptHandlers(controller, handlers);

  EXPECT_EQ(controller.handlerOrder,
            (std::vector<QString>{"onMediaEvent", "onDownloadEvent", "onAppContextMenuAction",
                                  "getFileContent", "removeDownloadedFile", "onUserLogin"}));
  const auto content = [&](const char* url) {
    return syncWait(controller.handlers["getFileContent"]({QJsonObject{{"url", url}}}));
  };
  EXPECT_EQ(content("nothing"), QJsonValue());
  EXPECT_EQ(content("not stored"), QJsonValue("null"));
  EXPECT_EQ(content("stored"), QJsonValue("[1,2,255]"));
}

}  // namespace
