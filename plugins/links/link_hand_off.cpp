/*
 * Passes a link from a later start to the running instance over the per-user local socket.
 * CommandLineLink picks the link out of the arguments. send connects, checks the peer's user,
 * writes the whole message and waits for a one-byte answer. HandOffLink maps that result for an
 * ordinary start. HandToStartingInstance retries while nobody listens yet and sends a Show message
 * when there is no link to pass.
 */
#include "link_hand_off.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "link_message.h"

namespace orvel::links {
namespace {

// The receiving instance has this long to answer with one byte before the send counts as failed.
constexpr int kAnswerLimitMs = 5000;
// A starting instance is given 3 seconds to listen.
constexpr int kStartingInstanceAttempts = 60;
// 60 attempts with 59 pauses of 50 ms between them come to about 3 seconds, plus the time the
// attempts take.
constexpr auto kStartingInstancePause = std::chrono::milliseconds(50);

bool isLinkScheme(const std::string& scheme) {
  // The scheme arrives lowercased from CommandLineLink, so "HTTPS:" matches as well.
  return scheme == "orvel" || scheme == "http" || scheme == "https";
}

// Closes the descriptor when the scope ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

enum class SendResult { NoListener, Failed, Accepted };

SendResult send(const std::string& socketPath, const std::string& message);

}  // namespace

std::optional<std::string> CommandLineLink(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    const auto colon = argument.find(':');
    // Arguments without a colon, such as "--verbose", and ones that start with a colon are
    // skipped.
    if (colon == std::string::npos || colon == 0) continue;
    std::string scheme;
    // The scheme must start with a letter, so "1x:y" is rejected. "C:\dir" is well formed, but "c"
    // is not a link scheme.
    bool wellFormed = std::isalpha(static_cast<unsigned char>(argument[0])) != 0;
    for (std::size_t i = 0; i < colon && wellFormed; ++i) {
      const auto c = static_cast<unsigned char>(argument[i]);
      wellFormed = std::isalnum(c) || c == '+' || c == '-' || c == '.';
      scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    // Only the first match is returned, exactly as it was given and not lowercased.
    if (wellFormed && isLinkScheme(scheme)) return argument;
  }
  return std::nullopt;
}

namespace {

SendResult send(const std::string& socketPath, const std::string& message) {
  sockaddr_un address{};
  if (socketPath.size() >= sizeof(address.sun_path)) return SendResult::Failed;
  address.sun_family = AF_UNIX;
  // The copy includes the terminating zero, which the size check above leaves room for.
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (socket.fd < 0) return SendResult::Failed;
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // Any connect failure counts as no listener, which lets HandToStartingInstance retry and
    // HandOffLink report NobodyListening.
    return SendResult::NoListener;
  }
  // Only an instance of this very user may receive the link.
  ucred peer{};
  socklen_t peerSize = sizeof(peer);
  if (::getsockopt(socket.fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid()) {
    return SendResult::Failed;
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    // MSG_NOSIGNAL makes a peer that closes early produce an error instead of a SIGPIPE that would
    // end this process.
    const ssize_t count = ::send(socket.fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    // Zero bytes or any error other than an interruption ends the hand-off as failed.
    if (count <= 0) return SendResult::Failed;
    sent += static_cast<std::size_t>(count);
  }
  pollfd wait{socket.fd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
  for (;;) {
    // The time left is measured again on each pass, so interrupted polls never stretch the wait
    // past the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return SendResult::Failed;
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A result of 0 means the wait timed out.
    if (ready <= 0) return SendResult::Failed;
    char answer = 0;
    const ssize_t count = ::recv(socket.fd, &answer, 1, 0);
    if (count < 0 && errno == EINTR) continue;
    // A closed connection (count 0) or any byte other than kLinkMessageAccepted counts as failure.
    return count == 1 && answer == kLinkMessageAccepted ? SendResult::Accepted : SendResult::Failed;
  }
}

}  // namespace

bool SendToRunningInstance(const std::string& socketPath, const std::string& message) {
  return send(socketPath, message) == SendResult::Accepted;
}

HandOffResult HandOffLink(const std::vector<std::string>& arguments) {
  const auto link = CommandLineLink(arguments);
  // A link longer than kMaxLinkPayloadSize is reported as not taken, so this start keeps it.
  if (!link || link->size() > kMaxLinkPayloadSize) return HandOffResult::NotTaken;
  const auto endpoint = ResolveInstanceEndpoint(false);
  // With create false, a missing folder is not made here.
  if (!endpoint) return HandOffResult::NobodyListening;  // no instance ever ran here
  switch (send(endpoint->socketPath, EncodeLinkMessage(LinkMessageKind::Link, *link))) {
    case SendResult::Accepted:
      return HandOffResult::Taken;
    case SendResult::NoListener:
      return HandOffResult::NobodyListening;
    case SendResult::Failed:
      // A listener existed but did not accept, so this is NotTaken rather than NobodyListening.
      break;
  }
  return HandOffResult::NotTaken;
}

bool HandToStartingInstance(const InstanceEndpoint& endpoint,
                            const std::optional<std::string>& link, const RetryPause& pause) {
  const std::string message = link && link->size() <= kMaxLinkPayloadSize
                                  ? EncodeLinkMessage(LinkMessageKind::Link, *link)
                                  : EncodeLinkMessage(LinkMessageKind::Show, {});
  for (int attempt = 0; attempt < kStartingInstanceAttempts; ++attempt) {
    // There is no pause before the first attempt. A supplied `pause` replaces the 50 ms sleep.
    if (attempt > 0) {
      if (pause) {
        pause();
      } else {
        std::this_thread::sleep_for(kStartingInstancePause);
      }
    }
    const SendResult result = send(endpoint.socketPath, message);
    // Only a missing listener leads to another attempt. A failed send stops at once and returns
    // false.
    if (result != SendResult::NoListener) return result == SendResult::Accepted;
  }
  return false;
}

}  // namespace orvel::links
