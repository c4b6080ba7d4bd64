// The example extension in real headless browsers, answering kvclient over
// TCP and the pipe through kvbridge; file access; a second extension that
// is not allowed to start the host; and the end of the browser, after which
// no server answers and no FIFO is left.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/json.h"
#include "tests/bridge/browser_run.h"
#include "tests/support/child_process.h"

namespace bridgetest {
namespace {

using clienttest::ChildProcess;
using Clock = std::chrono::steady_clock;

// A loopback HTTP listener that keeps the path of every request: the
// second extension reports what its connection attempt gave through it.
class ReportListener {
 public:
  ReportListener() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_fd, 8);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
  }
  ~ReportListener() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
  }
  int port() const { return m_port; }
  std::vector<std::string> reports() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reports;
  }

 private:
  void run() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int client = accept(m_fd, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      auto until = Clock::now() + std::chrono::seconds(5);
      while (request.find("\r\n\r\n") == std::string::npos && Clock::now() < until) {
        pollfd c{client, POLLIN, 0};
        if (poll(&c, 1, 100) <= 0) continue;
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      const char reply[] =
          "HTTP/1.0 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 0\r\n\r\n";
      [[maybe_unused]] ssize_t ignored = write(client, reply, sizeof reply - 1);
      close(client);
      const size_t start = request.find(' ');
      const size_t end = request.find(' ', start + 1);
      if (start != std::string::npos && end != std::string::npos) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.push_back(request.substr(start + 1, end - start - 1));
      }
    }
  }
  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_lock;
  std::vector<std::string> m_reports;
};

std::string percentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

struct ClientResult {
  int exitCode;
  std::string output;
  std::string errors;
};

class BrowserBridgeTest : public ::testing::TestWithParam<Browser> {
 protected:
  void SetUp() override {
    if (browserProgram(GetParam()).empty())
      GTEST_SKIP() << browserName(GetParam()) << " is not installed (scripts/install-deps.sh installs it)";
    char pattern[] = "/tmp/kvbridge-browser.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    m_port = freePort();
    m_pipe = "bt" + std::to_string(getpid());
  }
  void TearDown() override {
    m_run.reset();
    if (!m_root.empty() && !HasFailure()) {
      const std::string command = "rm -rf '" + m_root + "'";
      [[maybe_unused]] int ignored = std::system(command.c_str());
    } else if (!m_root.empty()) {
      std::printf("kept %s for a look\n", m_root.c_str());
    }
  }

  ClientResult client(std::vector<std::string> args, const std::string& input = "",
                      int timeoutMs = 60000) {
    args.insert(args.begin(), KV_KVCLIENT_PATH);
    ChildProcess process(args, input, {{"HOME", m_run->home()}}, m_root);
    const bool ended = process.waitWhile([] {}, timeoutMs);
    return {ended ? process.exitCode() : -1, process.output(), process.errorOutput()};
  }
  std::vector<std::string> tcp() { return {"--tcp", std::to_string(m_port), "--timeout", "60"}; }
  std::vector<std::string> pipe() { return {"--pipe", m_pipe, "--timeout", "60"}; }

  bool waitForServer(const std::vector<std::string>& transport) {
    const auto until = Clock::now() + std::chrono::seconds(45);
    while (Clock::now() < until) {
      std::vector<std::string> args = transport;
      args.back() = "2";
      args.push_back("{\"cmd\":\"time\"}");
      if (client(args, "", 10000).exitCode == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  Extension relayExtension() {
    const std::string folder = m_root + "/relay";
    EXPECT_TRUE(copyFolder(KV_EXTENSION_DIR, folder));
    writeFile(folder + "/config.json", "{\"servers\":[{\"port\":" + std::to_string(m_port) +
                                           "},{\"pipe\":\"" + m_pipe + "\"}],\"allowFiles\":true}");
    return {folder, GetParam() == Browser::Chromium ? kRelayChromiumId : kRelayFirefoxId};
  }

  Extension intruderExtension(int reportPort) {
    const std::string folder = m_root + "/intruder";
    mkdir(folder.c_str(), 0755);
    const bool chromium = GetParam() == Browser::Chromium;
    // Firefox grants host permissions of MV3 extensions only on request;
    // MV2 still loads there.
    if (chromium) {
      writeFile(folder + "/manifest.json",
                std::string("{\"manifest_version\":3,\"name\":\"Not allowed\",\"version\":\"1.0\","
                            "\"key\":\"") + kIntruderKey + "\","
                "\"permissions\":[\"nativeMessaging\"],\"host_permissions\":[\"http://127.0.0.1/*\"],"
                "\"background\":{\"service_worker\":\"bg.js\"}}");
    } else {
      writeFile(folder + "/manifest.json",
                std::string("{\"manifest_version\":2,\"name\":\"Not allowed\",\"version\":\"1.0\","
                            "\"permissions\":[\"nativeMessaging\",\"http://127.0.0.1/*\"],"
                            "\"background\":{\"scripts\":[\"bg.js\"]},"
                            "\"browser_specific_settings\":{\"gecko\":{\"id\":\"") +
                    kIntruderFirefoxId + "\"}}}");
    }
    writeFile(folder + "/bg.js",
              "const api = typeof browser !== 'undefined' ? browser : chrome;\n"
              "const report = (text) => fetch('http://127.0.0.1:" + std::to_string(reportPort) +
              "/report?' + encodeURIComponent(text)).catch(() => {});\n"
              "const port = api.runtime.connectNative('org.korvel.kvbridge');\n"
              "port.onMessage.addListener((m) => report('answered ' + JSON.stringify(m)));\n"
              "port.onDisconnect.addListener((p) => {\n"
              "  const e = (p && p.error) || api.runtime.lastError;\n"
              "  report('disconnected: ' + (e ? e.message : 'no reason'));\n"
              "});\n"
              "port.postMessage({type: 'hello', id: 1});\n");
    return {folder, chromium ? kIntruderChromiumId : kIntruderFirefoxId};
  }

  // The process ids of the kvbridge runs the log shows, and those that
  // logged their end.
  void bridgeRuns(std::set<std::string>* started, std::set<std::string>* ended,
                  std::vector<std::string>* callers) {
    const std::string log = readFile(m_run->logPath());
    static const std::regex line(R"(\((\d+), -?\d+\): kvbridge: (started by (.*)|ended))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it) {
      if ((*it)[2].str() == "ended") {
        ended->insert((*it)[1].str());
      } else {
        started->insert((*it)[1].str());
        callers->push_back((*it)[3].str());
      }
    }
  }

  std::vector<std::string> fifosLeft() { return fifosIn(m_run->home() + "/.Korvel"); }

  std::string m_root;
  int m_port = 0;
  std::string m_pipe;
  std::unique_ptr<BrowserRun> m_run;
};

// Requests as clients write them, with what JSON allows around and inside:
// each must come back byte for byte.
const char* const kMirrorRequests[] = {
    R"({"cmd":"mirror"})",
    "  \n\t{\"cmd\" : \"mirror\", \"spaces\" : [ 1 , 2 ] }",
    R"({"cmd":"mirror","text":"h\u00e9llo \"quoted\" \\ back\/slash \n"})",
    "{\"cmd\":\"mirror\",\"utf8\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}",
    R"({"cmd":"mirror","nested":{"a":[{"b":[[[]]]}],"n":-1.5e+3,"t":true,"f":false,"z":null}})",
};

// Text of about `size` bytes cut by the bridge into parts: multi-byte
// characters and escapes everywhere, so that a cut can fall on each kind.
std::string bigMirrorRequest(size_t size) {
  std::string request = "{\"cmd\":\"mirror\",\"pad\":\"";
  const std::string unit = "ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\\\"\\n\\u0001xyz0123456789";
  while (request.size() < size) request += unit;
  request += "\"}";
  return request;
}

TEST_P(BrowserBridgeTest, ExampleExtensionRelaysServesFilesAndEndsWithTheBrowser) {
  ReportListener reports;
  const Extension relay = relayExtension();
  const Extension intruder = intruderExtension(reports.port());
  m_run = std::make_unique<BrowserRun>(GetParam(), m_root, relay, std::vector<Extension>{intruder});
  ASSERT_EQ(m_run->failure(), "");
  ASSERT_TRUE(waitForServer(tcp())) << "no TCP server; browser said:\n" << m_run->browserOutput();
  ASSERT_TRUE(waitForServer(pipe())) << "no pipe server; browser said:\n" << m_run->browserOutput();

  for (const auto& transport : {tcp(), pipe()}) {
    SCOPED_TRACE(transport[0]);
    // Byte for byte, one connection carrying one request after another.
    std::string all, expected;
    for (const char* request : kMirrorRequests) {
      all += request;
      expected += std::string(request) + "\n";
    }
    ClientResult result = client(transport, all);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // kvclient sends each text read from its input without the whitespace
    // before it; what it sent comes back byte for byte.
    std::string printed;
    for (const char* request : kMirrorRequests) {
      std::string text = request;
      printed += text.substr(text.find('{')) + "\n";
    }
    EXPECT_EQ(result.output, printed);
  }

  {
    SCOPED_TRACE("16 clients at once on each transport");
    std::vector<std::unique_ptr<ChildProcess>> clients;
    std::vector<std::string> expected;
    for (int i = 0; i < 32; ++i) {
      std::string input, output;
      for (int k = 0; k < 10; ++k) {
        const std::string request = "{\"cmd\":\"mirror\",\"client\":" + std::to_string(i) +
                                    ",\"k\":" + std::to_string(k) + ",\"pad\":\"" +
                                    std::string(static_cast<size_t>(100 * k), 'x') + "\"}";
        input += request;
        output += request + "\n";
      }
      std::vector<std::string> args = i % 2 == 0 ? tcp() : pipe();
      args.insert(args.begin(), KV_KVCLIENT_PATH);
      clients.push_back(
          std::make_unique<ChildProcess>(args, input, std::map<std::string, std::string>{{"HOME", m_run->home()}}, m_root));
      expected.push_back(output);
    }
    for (size_t i = 0; i < clients.size(); ++i) {
      EXPECT_TRUE(clients[i]->waitWhile([] {}, 90000)) << "client " << i;
      EXPECT_EQ(clients[i]->exitCode(), 0) << "client " << i << ": " << clients[i]->errorOutput();
      EXPECT_EQ(clients[i]->output(), expected[i]) << "client " << i;
    }
  }

  for (const auto& transport : {tcp(), pipe()}) {
    SCOPED_TRACE("16 MiB over " + transport[0]);
    const std::string request = bigMirrorRequest(16 * 1024 * 1024);
    ClientResult result = client(transport, request, 120000);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output.size(), request.size() + 1);
    EXPECT_TRUE(result.output == request + "\n") << "the reply differs from the request";
  }

  {
    SCOPED_TRACE("file access");
    const std::string dir = m_root + "/files";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ClientResult result = client(tcp(), "{\"cmd\":\"files\",\"dir\":\"" + dir + "\"}");
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    JsonValue reply;
    std::string error;
    ASSERT_TRUE(parseJson(result.output, &reply, &error)) << error << ": " << result.output;
    ASSERT_TRUE(reply.find("ok") && reply.find("ok")->asBool()) << result.output;
    const JsonValue& steps = *reply.find("steps");
    auto text = [&](const char* name) {
      const JsonValue* value = steps.find(name);
      return value && value->isString() ? value->asString() : std::string("(not a string)");
    };
    auto flag = [&](const char* name) {
      const JsonValue* value = steps.find(name);
      return value && value->isBool() && value->asBool();
    };
    EXPECT_TRUE(flag("subIsDir"));
    EXPECT_EQ(text("read"), "h\xc3\xa9llo \xf0\x9f\x98\x80\nmore");
    EXPECT_EQ(text("leafName"), "text.txt");
    EXPECT_EQ(text("parentPath"), dir + "/sub");
    EXPECT_TRUE(flag("writable"));
    EXPECT_TRUE(flag("readable"));
    EXPECT_EQ(text("copied"), "h\xc3\xa9llo \xf0\x9f\x98\x80\nmore");
    EXPECT_EQ(text("movedPath"), dir + "/moved.txt");
    EXPECT_TRUE(flag("movedExists"));
    EXPECT_TRUE(flag("copyGone"));
    EXPECT_EQ(writeJson(*steps.find("listing")), R"(["copy","moved.txt","sub"])");
    EXPECT_EQ(text("downpath"), dir);
    EXPECT_EQ(text("openNodeNumber"), "openNode: Argument must be string");
    EXPECT_EQ(text("openNodeEmpty"), "openNode: Path can not be empty string");
    EXPECT_EQ(text("makeExisting").rfind("makeDirectory: Can not make directory " + dir + "/sub, error: 11", 0), 0u)
        << text("makeExisting");
    EXPECT_NE(text("readMissing"), "(not a string)");
    EXPECT_EQ(text("nodeExpected"), "readTextFile: Expecting node object as argument");
    EXPECT_EQ(text("appendSlash"), "NodeObject::append: Argument must be leaf file name");
    // On disk: the byte-order mark, then the text.
    EXPECT_EQ(readFile(dir + "/moved.txt"), "\xef\xbb\xbfh\xc3\xa9llo \xf0\x9f\x98\x80\nmore");
    struct stat info;
    EXPECT_NE(stat((dir + "/copy").c_str(), &info), 0);
  }

  {
    SCOPED_TRACE("an extension that is not allowed");
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (reports.reports().empty() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> got = reports.reports();
    ASSERT_FALSE(got.empty()) << "the second extension reported nothing";
    const std::string report = percentDecode(got.front());
    EXPECT_NE(report.find("disconnected: "), std::string::npos) << report;
    if (GetParam() == Browser::Chromium) {
      EXPECT_NE(report.find("forbidden"), std::string::npos) << report;
    }
    std::set<std::string> started, ended;
    std::vector<std::string> callers;
    bridgeRuns(&started, &ended, &callers);
    for (const std::string& caller : callers)
      EXPECT_EQ(caller.find(intruder.id), std::string::npos) << "started by " << caller;
    EXPECT_EQ(callers.size(), 2u) << "one kvbridge per server of the relay extension";
  }

  {
    SCOPED_TRACE("closing the browser");
    std::set<std::string> started, ended;
    std::vector<std::string> callers;
    bridgeRuns(&started, &ended, &callers);
    ASSERT_FALSE(fifosLeft().empty()) << "the pipe server's accepting FIFOs should be there";
    ASSERT_TRUE(m_run->stop()) << "the browser did not end on SIGTERM";
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      started.clear(), ended.clear(), callers.clear();
      bridgeRuns(&started, &ended, &callers);
      if (ended == started) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(ended, started) << "every kvbridge logs its end";
    EXPECT_EQ(fifosLeft(), std::vector<std::string>{});
    std::vector<std::string> args = tcp();
    args.back() = "5";
    args.push_back("{\"cmd\":\"time\"}");
    EXPECT_EQ(client(args, "", 20000).exitCode, 3) << "the TCP server still answers";
  }
}

INSTANTIATE_TEST_SUITE_P(Browsers, BrowserBridgeTest,
                         ::testing::Values(Browser::Chromium, Browser::Firefox),
                         [](const ::testing::TestParamInfo<Browser>& info) {
                           return std::string(browserName(info.param));
                         });

}  // namespace
}  // namespace bridgetest
