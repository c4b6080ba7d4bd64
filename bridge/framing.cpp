#include "bridge/framing.h"

#include <cstring>

#include "bridge/json.h"

void MessageReader::feed(const char* data, size_t size) {
  while (m_skipping > 0 && size > 0) {
    const size_t drop = m_skipping < size ? static_cast<size_t>(m_skipping) : size;
    m_skipping -= drop;
    data += drop;
    size -= drop;
  }
  if (size == 0) return;
  // Compact before growing, so that a long session does not keep every byte.
  if (m_offset > 0 && m_offset * 2 >= m_buffer.size()) {
    m_buffer.erase(0, m_offset);
    m_offset = 0;
  }
  m_buffer.append(data, size);
}

MessageReader::Next MessageReader::next(std::string* payload, uint64_t* declared) {
  const size_t available = m_buffer.size() - m_offset;
  if (m_skipping > 0 || available < sizeof(uint32_t)) return Next::None;
  uint32_t length;
  std::memcpy(&length, m_buffer.data() + m_offset, sizeof length);
  if (length > m_maxLength) {
    *declared = length;
    m_offset += sizeof length;
    const size_t here = m_buffer.size() - m_offset;
    if (here >= length) {
      m_offset += length;
    } else {
      m_skipping = length - here;
      m_buffer.clear();
      m_offset = 0;
    }
    return Next::Oversized;
  }
  if (available - sizeof length < length) return Next::None;
  payload->assign(m_buffer, m_offset + sizeof length, length);
  m_offset += sizeof length + length;
  if (m_offset == m_buffer.size()) {
    m_buffer.clear();
    m_offset = 0;
  }
  return Next::Message;
}

bool MessageReader::midMessage() const { return m_skipping > 0 || m_offset < m_buffer.size(); }

std::string frameMessage(std::string_view json) {
  const uint32_t length = static_cast<uint32_t>(json.size());
  std::string framed(sizeof length, '\0');
  std::memcpy(&framed[0], &length, sizeof length);
  framed.append(json);
  return framed;
}

std::vector<std::string> commandMessages(uint32_t clientId, std::string_view request,
                                         size_t cap) {
  // Members in the writer's order (sorted by name), as writeJson gives them.
  const std::string head = "{\"clientId\":" + std::to_string(clientId) + ",";
  // The room around a part in the longest form of the message.
  const std::string typeTail = ",\"type\":\"command\"}";
  const size_t overhead = head.size() + std::strlen("\"more\":true,\"request\":\"\"") +
                          typeTail.size();
  const size_t budget = cap > overhead + 6 ? cap - overhead : 6;

  std::vector<std::string> parts;
  std::string escaped;   // the current part, escaped, without quotes
  std::string one;       // one character, escaped
  size_t i = 0;
  auto emit = [&](bool more) {
    std::string message = head;
    if (more) message += "\"more\":true,";
    message += "\"request\":\"";
    message += escaped;
    message += "\"";
    message += typeTail;
    parts.push_back(std::move(message));
    escaped.clear();
  };
  while (i < request.size()) {
    const unsigned char c = static_cast<unsigned char>(request[i]);
    const size_t length = utf8SequenceLength(request, i);
    const size_t taken = length == 0 ? 1 : length;  // a stray byte becomes U+FFFD
    std::string_view piece = request.substr(i, taken);
    const bool plain = (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) || length > 1;
    if (!plain) {
      one.clear();
      appendJsonString(piece, &one);
      piece = std::string_view(one).substr(1, one.size() - 2);  // without the quotes
    }
    if (escaped.size() + piece.size() > budget) emit(true);
    escaped.append(piece);
    i += taken;
  }
  emit(false);
  return parts;
}
