#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

namespace orvel::links {

// One message from a later start to the first instance, one per connection:
// a kind byte, the payload's length (4 bytes, big-endian) and the payload.
// A link's payload is its UTF-8 text; "show" has none. The first instance
// answers an accepted message with the single byte kLinkMessageAccepted.
enum class LinkMessageKind : char { Link = 'L', Show = 'S' };

inline constexpr char kLinkMessageAccepted = 'A';
inline constexpr std::size_t kLinkMessageHeaderSize = 5;
// Larger than any single command-line argument Linux passes (128 KiB).
inline constexpr std::size_t kMaxLinkPayloadSize = 128 * 1024;

// The bytes of one message. The caller keeps payloads within the limit.
std::string EncodeLinkMessage(LinkMessageKind kind, const std::string& payload);

// Reads one message from bytes as they arrive. A message of an unknown kind,
// a payload over the limit (refused from its header, before it is read), a
// "show" with a payload, or a link that is empty or not well-formed UTF-8
// makes the reader Invalid; the connection is then dropped.
//
// Thread: the owner's. Bytes past a complete message are ignored.
class LinkMessageReader {
 public:
  enum class State { NeedMore, Complete, Invalid };

  State feed(const QByteArray& bytes);
  State state() const { return m_state; }
  LinkMessageKind kind() const { return m_kind; }
  // The link's text; valid once Complete.
  const QString& link() const { return m_link; }
  // How many more bytes the reader can take; 0 once it is done.
  std::size_t wanted() const;

 private:
  State m_state = State::NeedMore;
  QByteArray m_buffer;
  std::size_t m_payloadSize = 0;
  bool m_headerRead = false;
  LinkMessageKind m_kind = LinkMessageKind::Show;
  QString m_link;
};

}  // namespace orvel::links
