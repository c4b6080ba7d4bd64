#include "si/korvel_request_handler.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "json_feed.h"
#include "si/thread_proxy.h"
#include "tests/support/temp_folder.h"
#include "tests/support/watchdog.h"

namespace {

// What a connection did with a byte stream, as the server's loop would drive
// the handler, with page script answering each request at once.
struct Conversation {
  std::vector<std::string> filed;  // the requests, in order
  bool closedByHandler = false;    // the handler asked to close the connection
  bool operator==(const Conversation& other) const {
    return filed == other.filed && closedByHandler == other.closedByHandler;
  }
};

std::ostream& operator<<(std::ostream& out, const Conversation& c) {
  out << "{filed:";
  for (const std::string& request : c.filed) out << " [" << testing::PrintToString(request) << "]";
  return out << (c.closedByHandler ? ", closed}" : ", open}");
}

Conversation converse(ThreadProxy& proxy, const std::vector<std::string>& chunks) {
  Conversation conversation;
  KorvelRequestHandler handler(&proxy);
  size_t next = 0;
  for (;;) {
    if (handler.needMoreData()) {
      if (next == chunks.size()) break;  // the client sent everything it had
      std::string chunk = chunks[next++];
      if (!handler.processRequestBytes(&chunk[0], static_cast<unsigned int>(chunk.size()))) {
        conversation.closedByHandler = true;
        break;
      }
      continue;
    }
    if (!handler.handleRequest()) {
      conversation.closedByHandler = true;
      break;
    }
    RequestList requests = proxy.takeRequests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.size() != 1) break;
    EXPECT_EQ(requests[0].first, handler.clientId()) << "one connection keeps one id";
    conversation.filed.push_back(requests[0].second);
    std::string reply = "reply to " + requests[0].second;
    proxy.fileResponse(requests[0].first, reply);
    EXPECT_TRUE(handler.hasResponse());
    EXPECT_EQ(handler.getResponse(), reply);
  }
  return conversation;
}

std::vector<std::string> split(const std::string& bytes, std::vector<size_t> cuts) {
  std::vector<std::string> chunks;
  size_t start = 0;
  cuts.push_back(bytes.size());
  for (size_t cut : cuts) {
    if (cut > start) chunks.push_back(bytes.substr(start, cut - start));
    start = std::max(start, cut);
  }
  return chunks;
}

// The stream cut into pieces of at most 4096 bytes, as a socket read gives
// them.
std::vector<std::string> whole(const std::string& bytes) {
  std::vector<size_t> cuts;
  for (size_t cut = 4096; cut < bytes.size(); cut += 4096) cuts.push_back(cut);
  return split(bytes, cuts);
}

std::vector<std::string> byteByByte(const std::string& bytes) {
  std::vector<size_t> cuts;
  for (size_t cut = 1; cut < bytes.size(); ++cut) cuts.push_back(cut);
  return split(bytes, cuts);
}

std::vector<std::string> randomSplit(const std::string& bytes, std::mt19937& random) {
  std::vector<size_t> cuts;
  if (bytes.size() > 1) {
    std::uniform_int_distribution<size_t> at(1, bytes.size() - 1);
    std::uniform_int_distribution<size_t> count(1, std::min<size_t>(bytes.size() - 1, 8));
    for (size_t n = count(random); n > 0; --n) cuts.push_back(at(random));
    std::sort(cuts.begin(), cuts.end());
  }
  return split(bytes, cuts);
}

class RequestHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.path().empty());
    m_logPath = m_folder / "korvel.log";
    setenv("KORVEL_LOG", "on", 1);
    setenv("KORVEL_LOGPATH", m_logPath.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KORVEL_LOG");
    unsetenv("KORVEL_LOGPATH");
  }
  std::string log() const {
    return access(m_logPath.c_str(), F_OK) == 0 ? jsonfeed::readFile(m_logPath) : std::string();
  }

  testsupport::Watchdog watchdog{testsupport::currentTestName()};
  ThreadProxy proxy;
  testsupport::TempFolder m_folder;
  std::string m_logPath;
};

struct FramingCase {
  const char* name;
  std::string stream;  // everything the client sends
  Conversation expected;
};

const std::string kDeep19 = std::string(19, '[') + std::string(19, ']');

const FramingCase kFramingCases[] = {
    {"one object", "{\"cmd\":\"go\"}", {{"{\"cmd\":\"go\"}"}, false}},
    {"leading whitespace belongs to the request", " \r\n\t[1]", {{" \r\n\t[1]"}, false}},
    {"unfinished text files nothing", "[\"abc\",", {{}, false}},
    {"line feed after the text begins the next request", "[1]\n[2]", {{"[1]", "\n[2]"}, false}},
    {"trailing line feed waits for a next text", "[1]\n", {{"[1]"}, false}},
    {"two texts back to back", "[1][2]", {{"[1]", "[2]"}, false}},
    {"three texts with whitespace between",
     "{\"a\":1} [2]\n{\"b\":[3]}",
     {{"{\"a\":1}", " [2]", "\n{\"b\":[3]}"}, false}},
    {"garbage after a text closes after its reply", "[1]x", {{"[1]"}, true}},
    {"garbage after two texts", "[1][2]}[3]", {{"[1]", "[2]"}, true}},
    {"broken grammar files nothing", "[1,}", {{}, true}},
    {"top-level scalar", "\"just a string\"", {{}, true}},
    {"zero byte inside a string", std::string("[\"a\0b\"]", 7), {{}, true}},
    {"nesting depth 19 is accepted", kDeep19, {{kDeep19}, false}},
    {"the twentieth bracket closes", std::string(20, '['), {{}, true}},
    {"bytes above 0x7F pass in strings", "[\"\xC3\xA9\xFF\"]", {{"[\"\xC3\xA9\xFF\"]"}, false}},
    {"text longer than one read",
     "[\"" + std::string(10000, 'x') + "\"][1]",
     {{"[\"" + std::string(10000, 'x') + "\"]", "[1]"}, false}},
};

void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

class HandlerFraming : public RequestHandlerTest,
                       public testing::WithParamInterface<FramingCase> {};

TEST_P(HandlerFraming, SameRequestsWhateverTheChunking) {
  const FramingCase& c = GetParam();
  {
    SCOPED_TRACE("whole");
    EXPECT_EQ(converse(proxy, whole(c.stream)), c.expected);
  }
  {
    SCOPED_TRACE("byte by byte");
    EXPECT_EQ(converse(proxy, byteByByte(c.stream)), c.expected);
  }
  // Every single cut point for short streams, random cuts for all.
  if (c.stream.size() <= 64) {
    for (size_t cut = 1; cut < c.stream.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut);
      EXPECT_EQ(converse(proxy, split(c.stream, {cut})), c.expected);
    }
  }
  std::mt19937 random(20261224);
  for (int round = 0; round < 20; ++round) {
    auto chunks = randomSplit(c.stream, random);
    SCOPED_TRACE(testing::Message()
                 << "random split, round " << round << ", " << chunks.size() << " chunks");
    EXPECT_EQ(converse(proxy, chunks), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlerFraming, testing::ValuesIn(kFramingCases),
                         [](const testing::TestParamInfo<FramingCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Each corpus file sent in random pieces: the filed request is the framing
// oracle's first N bytes, or nothing is filed when it stops otherwise.
TEST_F(RequestHandlerTest, CorpusFilesAreFramedAsTheOracleSays) {
  auto rows = jsonfeed::readTsv(jsonfeed::corpusDir() + "/framing.tsv");
  ASSERT_EQ(rows.size(), 318u);
  std::mt19937 random(4096);
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    std::string bytes = jsonfeed::readFile(jsonfeed::corpusDir() + "/test_parsing/" + row[0]);
    size_t offset = std::stoul(row[2]);
    for (int round = 0; round < 3; ++round) {
      auto chunks = round == 0 ? whole(bytes) : randomSplit(bytes, random);
      Conversation c = converse(proxy, chunks);
      ASSERT_FALSE(c.filed.empty() && row[1] == "complete");
      if (row[1] == "complete") {
        EXPECT_EQ(c.filed[0], bytes.substr(0, offset));
      } else {
        EXPECT_TRUE(c.filed.empty());
        EXPECT_EQ(c.closedByHandler, row[1] == "reject");
      }
    }
  }
}

TEST_F(RequestHandlerTest, MalformedInputLogNamesThePositionAndOnlyTheBytesReceived) {
  KorvelRequestHandler handler(&proxy);
  // The read filled ten bytes of a larger buffer whose rest is not zero.
  char buffer[] = "[[1,]]tail left over from an earlier read";
  EXPECT_FALSE(handler.processRequestBytes(buffer, 10));
  EXPECT_TRUE(proxy.takeRequests().empty());
  std::string text = log();
  EXPECT_NE(text.find("Error: KorvelRequestHandler::processRequest malformed input, at position 4, "
                      "input \"[[1,]]tail\"\n"),
            std::string::npos)
      << text;
}

TEST_F(RequestHandlerTest, PositionOfARejectedCarriedOverByteIsWithinTheCarriedBytes) {
  std::string stream = "[1] x";
  Conversation c = converse(proxy, {stream});
  EXPECT_EQ(c, (Conversation{{"[1]"}, true}));
  EXPECT_NE(log().find("at position 1, input \" x\""), std::string::npos) << log();
}

TEST_F(RequestHandlerTest, HandleRequestWithoutACompleteTextFails) {
  KorvelRequestHandler handler(&proxy);
  char partial[] = "[1,";
  ASSERT_TRUE(handler.processRequestBytes(partial, 3));
  ASSERT_TRUE(handler.needMoreData());
  EXPECT_FALSE(handler.handleRequest());
  EXPECT_NE(log().find("Error: KorvelRequestHandler::handleRequest() jc is not null!"),
            std::string::npos)
      << log();
  EXPECT_TRUE(proxy.takeRequests().empty());
}

TEST_F(RequestHandlerTest, EachHandlerGetsAnIdOfItsOwnAndEndedOnesDropLateAnswers) {
  uint32_t first;
  {
    KorvelRequestHandler handler(&proxy);
    first = handler.clientId();
    char text[] = "[1]";
    ASSERT_TRUE(handler.processRequestBytes(text, 3));
    ASSERT_TRUE(handler.handleRequest());
  }  // the client went away while page script held its request
  ASSERT_EQ(proxy.takeRequests().size(), 1u);
  KorvelRequestHandler next(&proxy);
  EXPECT_NE(next.clientId(), first);
  proxy.fileResponse(first, "late");
  proxy.fileResponse(next.clientId(), "mine");
  EXPECT_EQ(next.getResponse(), "mine");
}

}  // namespace
