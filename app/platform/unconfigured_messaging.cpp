#include <stdexcept>

#include "platform/messaging.h"

namespace orvel::platform {
namespace {

// No messaging service is configured in the desktop builds.
class UnconfiguredMessaging : public Messaging {
 public:
  QCoro::Task<> subscribeToTopic(QString) override { return refuse(); }
  QCoro::Task<> unsubscribeFromTopic(QString) override { return refuse(); }

 private:
  static QCoro::Task<> refuse() {
    throw std::runtime_error("No messaging service is configured");
    co_return;
  }
};

}  // namespace

std::unique_ptr<Messaging> Messaging::createDefault() { return std::make_unique<UnconfiguredMessaging>(); }

}  // namespace orvel::platform
