// The native-messaging framing and the cutting of long requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/framing.h"
#include "bridge/json.h"

namespace {

std::string header(uint32_t length) {
  std::string bytes(4, '\0');
  std::memcpy(&bytes[0], &length, 4);
  return bytes;
}

struct Event {
  MessageReader::Next kind;
  std::string payload;
  uint64_t declared;
};

// Feeds the stream in pieces of `step` bytes and collects what comes out.
std::vector<Event> readAll(const std::string& stream, size_t step, size_t limit,
                           bool* midMessage) {
  MessageReader reader(limit);
  std::vector<Event> events;
  for (size_t i = 0; i < stream.size(); i += step) {
    reader.feed(stream.data() + i, std::min(step, stream.size() - i));
    std::string payload;
    uint64_t declared = 0;
    for (MessageReader::Next next; (next = reader.next(&payload, &declared)) !=
                                   MessageReader::Next::None;) {
      const bool message = next == MessageReader::Next::Message;
      events.push_back({next, message ? payload : "", message ? 0 : declared});
    }
  }
  *midMessage = reader.midMessage();
  return events;
}

TEST(MessageReader, CutsStreamsAtEveryChunkSize) {
  using N = MessageReader::Next;
  const std::string big(5000, 'x');
  struct Case {
    const char* name;
    std::string stream;
    std::vector<Event> expected;
    bool midMessage;
  };
  const Case cases[] = {
      {"two messages", header(2) + "{}" + header(7) + "{\"a\":1}",
       {{N::Message, "{}", 0}, {N::Message, "{\"a\":1}", 0}}, false},
      {"a zero length is an empty message", header(0) + header(2) + "[]",
       {{N::Message, "", 0}, {N::Message, "[]", 0}}, false},
      {"a truncated length", header(2) + "{}" + header(9).substr(0, 3),
       {{N::Message, "{}", 0}}, true},
      {"a truncated payload", header(10) + "{\"a\"", {}, true},
      {"over the limit: refused and skipped", header(5000) + big + header(2) + "{}",
       {{N::Oversized, "", 5000}, {N::Message, "{}", 0}}, false},
      {"4 GiB declared, the stream ends first", header(0xffffffffu) + "abc",
       {{N::Oversized, "", 0xffffffffu}}, true},
      {"exactly the limit", header(4096) + std::string(4096, 'y'),
       {{N::Message, std::string(4096, 'y'), 0}}, false},
  };
  for (const Case& c : cases) {
    for (size_t step : {1, 3, 4, 5, 7, 4096, 100000}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(step));
      bool mid = false;
      std::vector<Event> events = readAll(c.stream, step, 4096, &mid);
      ASSERT_EQ(events.size(), c.expected.size());
      for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, c.expected[i].kind);
        EXPECT_EQ(events[i].payload, c.expected[i].payload);
        EXPECT_EQ(events[i].declared, c.expected[i].declared);
      }
      EXPECT_EQ(mid, c.midMessage);
    }
  }
}

TEST(FrameMessage, PrefixesTheNativeOrderLength) {
  const std::string framed = frameMessage("{\"x\":1}");
  EXPECT_EQ(framed, header(7) + "{\"x\":1}");
}

// Joins the parts and checks each one: valid JSON within the cap, the same
// client id, "more" on all but the last.
std::string joinParts(const std::vector<std::string>& parts, uint32_t clientId, size_t cap) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    EXPECT_LE(parts[i].size(), cap);
    EXPECT_TRUE(isValidUtf8(parts[i]));
    JsonValue message;
    std::string error;
    if (!parseJson(parts[i], &message, &error)) {
      ADD_FAILURE() << error << ": " << parts[i];
      continue;
    }
    EXPECT_EQ(message.find("type")->asString(), "command");
    EXPECT_EQ(message.find("clientId")->asNumber(), clientId);
    const JsonValue* more = message.find("more");
    if (i + 1 < parts.size()) {
      EXPECT_TRUE(more && more->isBool() && more->asBool());
    } else {
      EXPECT_EQ(more, nullptr);
    }
    joined += message.find("request")->asString();
  }
  return joined;
}

TEST(CommandMessages, SplitsOnCharacterBoundariesWithinTheCap) {
  const std::string multi = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // 2, 3 and 4 bytes
  struct Case {
    const char* name;
    std::string request;
    size_t cap;
  };
  std::string escapes;
  for (int c = 0; c < 0x20; ++c) escapes += static_cast<char>(c);
  escapes += "\"\\/";
  const Case cases[] = {
      {"short: one message", "{\"a\":1}", kBrowserMessageCap},
      {"empty", "", kBrowserMessageCap},
      {"multi-byte characters across every cut", std::string(97, 'a') + multi + multi + multi,
       80},
      {"escapes that grow six-fold", escapes + escapes + escapes, 80},
      // The room around a part is 65 bytes with this id: one character each.
      {"4-byte characters only", multi.substr(5) + multi.substr(5) + multi.substr(5) +
                                     multi.substr(5) + multi.substr(5), 72},
      {"16 MiB at the browser's cap", std::string(16 * 1024 * 1024, 'q') + multi,
       kBrowserMessageCap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> parts = commandMessages(4294967295u, c.request, c.cap);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(joinParts(parts, 4294967295u, c.cap), c.request);
    if (c.request.size() < 100 && c.cap == kBrowserMessageCap) {
      EXPECT_EQ(parts.size(), 1u);
    }
  }
  // 16 MiB + a little over 1 MiB messages: 17 parts.
  EXPECT_EQ(commandMessages(1, std::string(16 * 1024 * 1024, 'q')).size(), 17u);
}

TEST(CommandMessages, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string request = "{\"a\":\"\xff\xc3(\xed\xa0\x80\"}";
  const std::vector<std::string> parts = commandMessages(7, request, 64);
  EXPECT_EQ(joinParts(parts, 7, 64),
            "{\"a\":\"\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"}");
}

}  // namespace
