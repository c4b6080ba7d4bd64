// Native-messaging framing: each message is a 32-bit length in the
// machine's byte order followed by that many bytes of UTF-8 JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The browser closes the port on a message to the extension longer than this.
constexpr size_t kBrowserMessageCap = 1024 * 1024;

// Cuts the byte stream from the browser into messages. A declared length
// beyond the limit is reported once and its bytes are skipped as they come,
// so the stream stays in step and nothing that large is ever held.
class MessageReader {
 public:
  explicit MessageReader(size_t maxLength) : m_maxLength(maxLength) {}

  void feed(const char* data, size_t size);

  enum class Next { None, Message, Oversized };
  // Message: *payload holds the next message. Oversized: *declared holds the
  // length that was refused. None: more bytes are needed.
  Next next(std::string* payload, uint64_t* declared);

  // Part of a length or of a message has arrived: an end of input now cuts
  // a message short.
  bool midMessage() const;

 private:
  size_t m_maxLength;
  std::string m_buffer;
  size_t m_offset = 0;      // start of the unread bytes in m_buffer
  uint64_t m_skipping = 0;  // bytes of a refused message still to drop
};

// The length prefix and the payload, ready to write.
std::string frameMessage(std::string_view json);

// The "command" messages that carry one request to the extension, each at
// most `cap` bytes of JSON: the request is cut on character boundaries
// (never inside a UTF-8 sequence or an escape), and every part but the last
// carries "more":true.
std::vector<std::string> commandMessages(uint32_t clientId, std::string_view request,
                                         size_t cap = kBrowserMessageCap);
