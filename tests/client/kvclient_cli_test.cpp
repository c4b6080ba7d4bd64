// kvclient, the command-line client, run as a child process against the
// real libkvscript in the test browser, over both transports; page script
// polls queryForCommands meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/client/kvscript_page.h"
#include "tests/server/pipe_wire_client.h"
#include "tests/support/wire_client.h"

namespace clienttest {
namespace {

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

class Kvclient : public KvscriptPage {
 public:
  // Runs kvclient with the arguments while page script answers (or, with
  // hold, takes the requests and answers none); the client's private
  // folders must be gone afterwards.
  Outcome run(std::vector<std::string> args, const std::string& input = "", bool hold = false) {
    args.insert(args.begin(), KV_KVCLIENT_PATH);
    ChildProcess child(args, input, {{"TMPDIR", tmp}, {"HOME", home}}, folder.path());
    EXPECT_TRUE(child.started());
    EXPECT_TRUE(child.waitWhile([&] {
      if (hold)
        takePending();
      else
        answerPending();
    })) << "kvclient did not end";
    EXPECT_TRUE(folderIsEmpty(tmp)) << "kvclient left its FIFOs behind";
    return Outcome{child.exitCode(), child.output(), child.errorOutput()};
  }
};

// The transports, each with the arguments that reach it.
struct Transport {
  const char* what;
  std::function<std::vector<std::string>(Kvclient&)> start;
};

// Test names and messages show the transport by its name.
void PrintTo(const Transport& transport, std::ostream* out) { *out << transport.what; }

class KvclientTransports : public Kvclient, public testing::WithParamInterface<Transport> {};

TEST_P(KvclientTransports, PrintsEachReplyForRequestsFromArgumentsAndStandardInput) {
  std::vector<std::string> reach = GetParam().start(*this);

  std::vector<std::string> args = reach;
  args.push_back("[1]");
  args.push_back("{\"b\":\"two words\"}");
  Outcome fromArguments = run(args);
  EXPECT_EQ(fromArguments.exitCode, 0) << fromArguments.err;
  EXPECT_EQ(fromArguments.out, "{\"to\":[1]}\n{\"to\":{\"b\":\"two words\"}}\n");
  EXPECT_EQ(fromArguments.err, "");

  // A stream of texts, with and without whitespace between them.
  Outcome fromInput = run(reach, " [1]\n{\"b\":[2,{\"c\":\"]\"}]}[3]\n\n");
  EXPECT_EQ(fromInput.exitCode, 0) << fromInput.err;
  EXPECT_EQ(fromInput.out, "{\"to\":[1]}\n{\"to\":{\"b\":[2,{\"c\":\"]\"}]}}\n{\"to\":[3]}\n");
}

TEST_P(KvclientTransports, ExitsWithAMessageWhenTheServerClosesWithoutAReplyOrIsSlow) {
  std::vector<std::string> reach = GetParam().start(*this);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    bool hold;  // page script takes the requests and answers none
    int exitCode;
    const char* message;
    std::string out;
  } cases[] = {
      // The client frames; the server's checker rejects and closes.
      {"a request the server rejects",
       {"[1}"},
       "",
       false,
       4,
       "the server closed the connection without a reply",
       ""},
      {"no reply in time",
       {"--timeout", "0.3", "[\"slow\"]"},
       "",
       true,
       5,
       "timed out waiting for the reply",
       ""},
      {"an incomplete request", {"[1"}, "", false, 6, "not one JSON object or array", ""},
      {"standard input that is no JSON",
       {},
       "[1] hello",
       false,
       6,
       "standard input: no JSON object or array at byte 4",
       "{\"to\":[1]}\n"},
      {"standard input that ends inside a text",
       {},
       "[1] [2",
       false,
       6,
       "standard input ends inside a JSON text",
       "{\"to\":[1]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = reach;
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome r = run(args, c.input, c.hold);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// The reply to [1] is {"to":[1]}, 10 bytes: the limit takes it whole and
// refuses a byte more; a reply past 64 KiB ends the same way.
TEST_P(KvclientTransports, EndsWithItsOwnExitCodeWhenAReplyIsLongerThanMaxReply) {
  std::vector<std::string> reach = GetParam().start(*this);
  const std::string big = "[\"" + std::string(100000, 'x') + "\"]";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
    std::string out;
  } cases[] = {
      {"a reply of the limit's length", {"--max-reply", "10", "[1]"}, 0, "", "{\"to\":[1]}\n"},
      {"a reply one byte longer", {"--max-reply", "9", "[1]"}, 7, "is longer than 9 bytes", ""},
      {"a reply past the read buffer", {"--max-reply", "70000", big}, 7,
       "is longer than 70000 bytes", ""},
      {"after a reply that fits", {"--max-reply", "10", "[1]", "[22]"}, 7,
       "is longer than 10 bytes", "{\"to\":[1]}\n"},
      {"no number", {"--max-reply", "many", "[1]"}, 2, "--max-reply needs a number of bytes", ""},
      {"zero", {"--max-reply", "0", "[1]"}, 2, "--max-reply needs a number of bytes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = reach;
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// Page script answers one request every 400 ms: each reply comes well
// within --timeout 1, the four of them do not.
TEST_P(KvclientTransports, TimeoutBoundsTheWholeExchange) {
  std::vector<std::string> args = GetParam().start(*this);
  args.insert(args.begin(), KV_KVCLIENT_PATH);
  args.insert(args.end(), {"--timeout", "1", "[1]", "[2]", "[3]", "[4]"});
  ChildProcess child(args, "", {{"TMPDIR", tmp}, {"HOME", home}}, folder.path());
  ASSERT_TRUE(child.started());
  auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  EXPECT_TRUE(child.waitWhile([&] {
    if (std::chrono::steady_clock::now() < next) return;
    answerPending();
    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  })) << "kvclient did not end";
  EXPECT_EQ(child.exitCode(), 5) << child.errorOutput();
  EXPECT_NE(child.errorOutput().find("timed out"), std::string::npos) << child.errorOutput();
  EXPECT_EQ(child.output().substr(0, 11), "{\"to\":[1]}\n");
  EXPECT_EQ(child.output().find("[4]"), std::string::npos) << child.output();
  EXPECT_TRUE(folderIsEmpty(tmp)) << "kvclient left its FIFOs behind";
}

TEST_P(KvclientTransports, RemovesItsFifosWhenInterrupted) {
  std::vector<std::string> reach = GetParam().start(*this);
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::vector<std::string> args = reach;
    args.insert(args.begin(), KV_KVCLIENT_PATH);
    args.push_back("[\"wait\"]");
    ChildProcess child(args, "", {{"TMPDIR", tmp}, {"HOME", home}}, folder.path());
    // Interrupted while it waits for the reply page script holds.
    ASSERT_TRUE(servertest::eventually([&] { return takePending() == 1; }));
    child.signal(signal);
    EXPECT_TRUE(child.waitWhile(nullptr));
    EXPECT_TRUE(child.signalled());
    EXPECT_EQ(child.exitCode(), 128 + signal);
    EXPECT_TRUE(folderIsEmpty(tmp)) << "FIFOs left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(
    , KvclientTransports,
    testing::Values(
        Transport{"tcp",
                  [](Kvclient& t) {
                    return std::vector<std::string>{"--tcp", std::to_string(t.startTcp())};
                  }},
        Transport{"default_pipe",
                  [](Kvclient& t) {
                    t.startPipe();
                    return std::vector<std::string>{"--pipe"};
                  }},
        Transport{"named_pipe",
                  [](Kvclient& t) {
                    t.startPipe("work");
                    return std::vector<std::string>{"--pipe", "work"};
                  }},
        Transport{"pipe_by_path",
                  [](Kvclient& t) {
                    std::string path = t.folder / "chosen";
                    t.startPipe(path.c_str());
                    return std::vector<std::string>{"--timeout", "10", "--pipe", path};
                  }}),
    [](const testing::TestParamInfo<Transport>& info) { return std::string(info.param.what); });

TEST_F(Kvclient, ExitsWithAMessageWhenNoServerIsThere) {
  const std::string stale = folder / "stale";
  ASSERT_TRUE(servertest::makeFifoPair(stale));
  const int port = testsupport::freePort();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {"no TCP server",
       {"--tcp", std::to_string(port), "[]"},
       3,
       "no server listens on 127.0.0.1:" + std::to_string(port)},
      {"no accepting pipe",
       {"--timeout", "0.5", "--pipe", "[]"},
       3,
       "no pipe server at " + home + "/.Korvel/kv-cr-default.sock"},
      {"a stale accepting pipe",
       {"--timeout", "0.5", "--pipe", stale, "[]"},
       3,
       "no pipe server reads " + stale + ".1"},
      // Left behind by a browser that has gone: found out without a limit too.
      {"a stale accepting pipe, no time limit",
       {"--timeout", "0", "--pipe", stale, "[]"},
       3,
       "no pipe server reads " + stale + ".1"},
      {"no transport", {"[]"}, 2, "say --tcp PORT or --pipe"},
      {"no port", {"--tcp"}, 2, "--tcp needs a port number"},
      {"a port out of range", {"--tcp", "70000", "[]"}, 2, "--tcp needs a port number"},
      {"an unknown argument", {"--tcp", "1", "hello"}, 2, "unknown argument: hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A server busy with others' hand-overs makes its accepting pipe anew only
// later: with --timeout, kvclient waits for it as long as the limit allows,
// not a built-in few seconds. Here the pipe server starts after 7 s.
TEST_F(Kvclient, WaitsForAnAcceptingPipeAsLongAsTheTimeoutAllows) {
  ChildProcess child({KV_KVCLIENT_PATH, "--timeout", "20", "--pipe", "late", "[1]"}, "",
                     {{"TMPDIR", tmp}, {"HOME", home}}, folder.path());
  ASSERT_TRUE(child.started());
  const auto start = std::chrono::steady_clock::now();
  bool serving = false;
  EXPECT_TRUE(child.waitWhile([&] {
    if (!serving && std::chrono::steady_clock::now() - start > std::chrono::seconds(7)) {
      startPipe("late");
      serving = true;
    }
    if (serving) answerPending();
  })) << "kvclient did not end";
  EXPECT_TRUE(serving) << "kvclient ended before the server started: " << child.errorOutput();
  EXPECT_EQ(child.exitCode(), 0) << child.errorOutput();
  EXPECT_EQ(child.output(), "{\"to\":[1]}\n");
}

// A server that reads the connection data but never opens the client's
// pair: kvclient gives up when the time runs out.
TEST_F(Kvclient, ExitsWithAMessageWhenTheServerDoesNotTakeTheConnectionUp) {
  const std::string name = folder / "deaf";
  ASSERT_TRUE(servertest::makeFifoPair(name));
  std::thread deaf([&] {
    int in = ::open((name + ".1").c_str(), O_RDONLY);
    int out = ::open((name + ".2").c_str(), O_WRONLY);
    char buffer[256];
    while (::read(in, buffer, sizeof buffer) > 0) {
    }
    ::close(in);
    ::close(out);
  });
  Outcome r = run({"--timeout", "0.5", "--pipe", name, "[]"});
  deaf.join();
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("the pipe server at " + name + " did not connect to "), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace clienttest
