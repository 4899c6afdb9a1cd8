#include "platform/loopback_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace orvel::platform {

static_assert(sizeof(sockaddr_in) == 16);

LoopbackAddress::LoopbackAddress() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::memcpy(m_storage, &address, sizeof address);
}

const sockaddr* LoopbackAddress::get() const { return reinterpret_cast<const sockaddr*>(m_storage); }

}  // namespace orvel::platform
