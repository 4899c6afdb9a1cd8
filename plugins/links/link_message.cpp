#include "link_message.h"

#include <QStringDecoder>

#include <algorithm>

namespace orvel::links {

std::string EncodeLinkMessage(LinkMessageKind kind, const std::string& payload) {
  const auto size = static_cast<uint32_t>(payload.size());
  std::string message;
  message.reserve(kLinkMessageHeaderSize + payload.size());
  message.push_back(static_cast<char>(kind));
  for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<char>((size >> shift) & 0xFF));
  message += payload;
  return message;
}

std::size_t LinkMessageReader::wanted() const {
  if (m_state != State::NeedMore) return 0;
  const std::size_t total = m_headerRead ? kLinkMessageHeaderSize + m_payloadSize : kLinkMessageHeaderSize;
  return total - static_cast<std::size_t>(m_buffer.size());
}

LinkMessageReader::State LinkMessageReader::feed(const QByteArray& bytes) {
  if (m_state != State::NeedMore) return m_state;
  qsizetype offset = 0;
  const auto take = [&] {
    const qsizetype count = std::min(static_cast<qsizetype>(wanted()), bytes.size() - offset);
    m_buffer.append(bytes.constData() + offset, count);
    offset += count;
  };
  take();
  if (!m_headerRead) {
    if (static_cast<std::size_t>(m_buffer.size()) < kLinkMessageHeaderSize) return m_state;
    const auto* header = reinterpret_cast<const unsigned char*>(m_buffer.constData());
    const char kind = static_cast<char>(header[0]);
    if (kind != static_cast<char>(LinkMessageKind::Link) && kind != static_cast<char>(LinkMessageKind::Show)) {
      return m_state = State::Invalid;
    }
    m_kind = static_cast<LinkMessageKind>(kind);
    m_payloadSize = (std::size_t{header[1]} << 24) | (std::size_t{header[2]} << 16) |
                    (std::size_t{header[3]} << 8) | std::size_t{header[4]};
    if (m_payloadSize > kMaxLinkPayloadSize) return m_state = State::Invalid;
    if (m_kind == LinkMessageKind::Show && m_payloadSize != 0) return m_state = State::Invalid;
    if (m_kind == LinkMessageKind::Link && m_payloadSize == 0) return m_state = State::Invalid;
    m_headerRead = true;
    take();  // the payload bytes that came with the header
  }
  if (wanted() != 0) return m_state;
  if (m_kind == LinkMessageKind::Link) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    m_link = decoder.decode(m_buffer.mid(static_cast<qsizetype>(kLinkMessageHeaderSize)));
    if (decoder.hasError()) return m_state = State::Invalid;
  }
  m_buffer.clear();
  return m_state = State::Complete;
}

}  // namespace orvel::links
