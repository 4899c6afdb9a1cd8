#pragma once

struct sockaddr;

namespace orvel::platform {

// The IPv4 loopback address 127.0.0.1 with port 0 (the system picks a free
// one), as the socket address the loopback HTTP servers bind to.
// Ownership: get() points into this object.
class LoopbackAddress {
 public:
  LoopbackAddress();
  const sockaddr* get() const;

 private:
  alignas(8) unsigned char m_storage[16];  // a sockaddr_in on both platforms
};

}  // namespace orvel::platform
