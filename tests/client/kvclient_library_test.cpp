// The client library's C interface in this process against the real
// libkvscript in the test browser. Page script answers from this thread
// while a helper thread waits in kv_client_request.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "client/kvclient.h"
#include "tests/client/kvscript_page.h"

namespace clienttest {
namespace {

struct Reply {
  int status = -1;
  std::string text;
  std::string error;
};

class KvclientLibrary : public KvscriptPage, public testing::WithParamInterface<const char*> {
 public:
  void SetUp() override {
    KvscriptPage::SetUp();
    ::setenv("TMPDIR", tmp.c_str(), 1);
  }
  void TearDown() override {
    if (client) kv_client_close(client);
    EXPECT_TRUE(folderIsEmpty(tmp)) << "the client left its FIFOs behind";
    ::unsetenv("TMPDIR");
    KvscriptPage::TearDown();
  }

  // Starts the transport of the parameter and connects the client.
  void connect() {
    int status;
    if (std::string(GetParam()) == "tcp") {
      int port = startTcp();
      status = kv_client_open_tcp(port, 10000, &client);
    } else {
      startPipe();
      status = kv_client_open_pipe(nullptr, 10000, &client);
    }
    ASSERT_EQ(status, KV_CLIENT_OK) << kv_client_error(client);
  }

  // Sends the request on a helper thread while page script serves.
  Reply request(const std::string& text, int timeoutMs = 10000, bool hold = false) {
    std::future<Reply> done = std::async(std::launch::async, [&] {
      Reply r;
      char* bytes = nullptr;
      size_t length = 0;
      r.status = kv_client_request(client, text.data(), text.size(), &bytes, &length, timeoutMs);
      if (bytes) r.text.assign(bytes, length);
      kv_client_free(bytes);
      r.error = kv_client_error(client);
      return r;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      if (hold)
        takePending();
      else
        answerPending();
    }
    return done.get();
  }

  kv_client* client = nullptr;
};

TEST_P(KvclientLibrary, RepliesOfEveryKindComeBackWholeAndInOrder) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::string big = "[\"" + std::string(1 << 20, 'x') + "\"]";
  struct Case {
    const char* what;
    std::string reply;     // what page script answers
    std::string expected;  // what the client hands back
  } cases[] = {
      {"an object", "{\"a\":[1,{\"b\":\"]}\"}]}", "{\"a\":[1,{\"b\":\"]}\"}]}"},
      {"a long reply, in many pieces", big, big},
      {"whitespace around", "  [true] \n", "[true]"},
      {"a string", "\"quote \\\" and ]\"", "\"quote \\\" and ]\""},
      {"a literal", "null", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer = [&](const servertest::Command&) { return c.reply; };
    Reply r = request("[\"give\"]");
    EXPECT_EQ(r.status, KV_CLIENT_OK) << r.error;
    EXPECT_EQ(r.text.size(), c.expected.size());
    EXPECT_TRUE(r.text == c.expected);
  }
}

TEST_P(KvclientLibrary, RequestsThatAreNotOneTextAreRefusedBeforeSending) {
  ASSERT_NO_FATAL_FAILURE(connect());
  for (const char* text : {"", "  ", "[1", "1", "\"s\"", "[1] [2]", "x[]"}) {
    SCOPED_TRACE(text);
    Reply r = request(text);
    EXPECT_EQ(r.status, KV_CLIENT_BAD_TEXT);
    EXPECT_EQ(r.error, "the request is not one JSON object or array");
  }
  EXPECT_EQ(takePending(), 0u) << "nothing was sent";
  Reply fine = request(" [\"fine\"] ");
  EXPECT_EQ(fine.status, KV_CLIENT_OK) << fine.error;
  EXPECT_EQ(fine.text, "{\"to\":[\"fine\"]}");
}

TEST_P(KvclientLibrary, AFailedExchangeLeavesTheConnectionClosed) {
  ASSERT_NO_FATAL_FAILURE(connect());
  struct Case {
    const char* what;
    std::string reply;
    bool hold;
    int status;
    const char* error;
  } cases[] = {
      {"a reply that is no JSON text", "reply:[]", false, KV_CLIENT_BAD_TEXT, "is not a JSON text"},
      {"no reply in time", "", true, KV_CLIENT_TIMEOUT, "timed out waiting for the reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer = [&](const servertest::Command&) { return c.reply; };
    Reply r = request("[]", 300, c.hold);
    EXPECT_EQ(r.status, c.status) << r.error;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    // A late reply could be taken for the next one: the connection is over.
    Reply next = request("[]");
    EXPECT_EQ(next.status, c.status);
    EXPECT_NE(next.error.find("is closed"), std::string::npos) << next.error;
    kv_client_close(client);
    client = nullptr;
    ASSERT_TRUE(page->stopServer().succeeded());
    ASSERT_NO_FATAL_FAILURE(connect());
  }
}

TEST_P(KvclientLibrary, AServerThatStopsWhileTheClientWaitsClosesWithoutAReply) {
  ASSERT_NO_FATAL_FAILURE(connect());
  std::future<Reply> done = std::async(std::launch::async, [&] {
    Reply r;
    char* bytes = nullptr;
    size_t length = 0;
    r.status = kv_client_request(client, "[]", 2, &bytes, &length, 10000);
    r.error = kv_client_error(client);
    return r;
  });
  ASSERT_TRUE(servertest::eventually([&] { return takePending() == 1; }));
  ASSERT_TRUE(page->stopServer().succeeded());
  Reply r = done.get();
  EXPECT_EQ(r.status, KV_CLIENT_CLOSED);
  EXPECT_NE(r.error.find("closed the connection without a reply"), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(, KvclientLibrary, testing::Values("tcp", "pipe"));

TEST(KvclientPipePath, FollowsTheNameRulesOfInitServer) {
  servertest::HomeOverride home("/home/someone");
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {nullptr, "/home/someone/.Korvel/kv-cr-default.sock"},
      {"", "/home/someone/.Korvel/kv-cr-default.sock"},
      {"work", "/home/someone/.Korvel/kv-cr-work.sock"},
      {"/run/x", "/run/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char buffer[256];
    EXPECT_EQ(kv_client_pipe_path(c.name, buffer, sizeof buffer), std::strlen(c.path));
    EXPECT_STREQ(buffer, c.path);
  }
  char small[8];
  EXPECT_EQ(kv_client_pipe_path("work", small, sizeof small), 0u);
}

TEST(KvclientCalls, OutOfOrderCallsFailWithAReason) {
  kv_client* client = kv_client_create();
  ASSERT_NE(client, nullptr);
  char* reply = nullptr;
  size_t length = 0;
  EXPECT_EQ(kv_client_request(client, "[]", 2, &reply, &length, 100), KV_CLIENT_ERROR);
  EXPECT_STREQ(kv_client_error(client), "the client is not connected");
  EXPECT_EQ(kv_client_connect_tcp(client, 0, 100), KV_CLIENT_ERROR);
  EXPECT_STREQ(kv_client_error(client), "0 is not a port number (1-65535)");
  kv_client_close(client);
}

}  // namespace
}  // namespace clienttest
