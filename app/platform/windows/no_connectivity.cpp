#include "platform/connectivity.h"

namespace orvel::platform {

// No connectivity adapter on this platform yet: no VPN notice.
Connectivity* systemConnectivity() { return nullptr; }

}  // namespace orvel::platform
