// Round trips through kvbridge in a real headless browser against the bare
// native-messaging echo of the same browser in the same run.
//
//   kv_bridge_bench [--browser chromium|firefox|both] [--count N] [--quick]
//
// The bridge path: a load client sends a request over TCP, kvbridge pushes
// it to the extension, the extension answers with the request text, the
// client reads the reply. The echo path: a native host sends a message of
// the same size to the extension, which sends it straight back. Both with 1
// and with 16 in flight; p50 of the bridge should stay within 1.3x the
// echo's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bridge/browser_run.h"

namespace {

using bridgetest::Browser;
using bridgetest::freePort;
using Clock = std::chrono::steady_clock;

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One client: `count` requests one after another; the round trips in us.
// false when a reply was not the request.
bool runClient(int port, int count, std::vector<double>* roundTrips) {
  int fd = connectTo(port);
  if (fd < 0) return false;
  bool ok = true;
  std::string reply;
  for (int i = 0; i < count && ok; ++i) {
    const std::string request = "{\"cmd\":\"mirror\",\"n\":" + std::to_string(i % 1000) + "}";
    const auto start = Clock::now();
    ok = write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
    reply.assign(request.size(), '\0');
    size_t got = 0;
    while (ok && got < reply.size()) {
      ssize_t n = read(fd, &reply[got], reply.size() - got);
      if (n <= 0) ok = false;
      else got += static_cast<size_t>(n);
    }
    ok = ok && reply == request;
    roundTrips->push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  close(fd);
  return ok;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  return values[index];
}

// Drops the first tenth: both browsers stall in their first seconds.
std::vector<double> steady(const std::vector<double>& values) {
  return std::vector<double>(values.begin() + static_cast<long>(values.size() / 10), values.end());
}

bool runBrowser(Browser browser, int count) {
  char pattern[] = "/tmp/kvbridge-bench.XXXXXX";
  if (!mkdtemp(pattern)) return false;
  const std::string root = pattern;
  const int port = freePort();
  const std::string extension = root + "/extension";
  bridgetest::copyFolder(KV_BENCH_EXTENSION_DIR, extension);
  bridgetest::writeFile(extension + "/korvel.js",
                        bridgetest::readFile(std::string(KV_EXTENSION_DIR) + "/korvel.js"));
  bridgetest::writeFile(extension + "/config.json", "{\"port\":" + std::to_string(port) + "}");

  // The echo host's manifest where the browser reads it.
  const bool chromium = browser == Browser::Chromium;
  const std::string id = chromium ? bridgetest::kRelayChromiumId : "bench@korvel.org";
  const std::string manifestDir = chromium ? root + "/profile/NativeMessagingHosts"
                                           : root + "/home/.mozilla/native-messaging-hosts";
  for (const std::string& dir :
       {root + "/profile", root + "/profile/NativeMessagingHosts", root + "/home",
        root + "/home/.mozilla", root + "/home/.mozilla/native-messaging-hosts"})
    mkdir(dir.c_str(), 0700);
  const std::string allowed = chromium
      ? "\"allowed_origins\":[\"chrome-extension://" + id + "/\"]"
      : "\"allowed_extensions\":[\"" + id + "\"]";
  bridgetest::writeFile(manifestDir + "/org.korvel.bench_echo.json",
                        "{\"name\":\"org.korvel.bench_echo\",\"description\":\"echo\",\"path\":\"" +
                            std::string(KV_BENCH_ECHO_PATH) + "\",\"type\":\"stdio\"," + allowed +
                            "}");
  const std::string echoOut = root + "/echo.txt";
  setenv("KV_BENCH_ECHO_OUT", echoOut.c_str(), 1);
  setenv("KV_BENCH_COUNT", std::to_string(count).c_str(), 1);

  bridgetest::BrowserRun run(browser, root, {extension, id}, {}, /*debugLog=*/false);
  if (!run.failure().empty()) {
    std::printf("%s: skipped: %s\n", bridgetest::browserName(browser), run.failure().c_str());
    return true;
  }
  // The echo first, alone; then the bridge.
  const auto until = Clock::now() + std::chrono::seconds(120);
  struct stat info;
  while (stat(echoOut.c_str(), &info) != 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<double> echo1, echo16;
  {
    std::istringstream lines(bridgetest::readFile(echoOut));
    int inFlight;
    double us;
    while (lines >> inFlight >> us) (inFlight == 1 ? echo1 : echo16).push_back(us);
  }
  int probe = -1;
  while ((probe = connectTo(port)) < 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (probe >= 0) close(probe);
  if (echo1.empty() || probe < 0) {
    std::printf("%s: FAILED: %s\n%s\n", bridgetest::browserName(browser),
                echo1.empty() ? "no echo figures" : "the bridge's server did not start",
                run.browserOutput().c_str());
    return false;
  }

  std::vector<double> bridge1, bridge16;
  bool ok = runClient(port, count, &bridge1);
  {
    std::vector<std::vector<double>> perClient(16);
    std::vector<std::thread> clients;
    std::vector<char> results(16, 0);
    for (int c = 0; c < 16; ++c)
      clients.emplace_back([&, c] { results[c] = runClient(port, count / 4, &perClient[c]); });
    for (auto& t : clients) t.join();
    for (int c = 0; c < 16; ++c) {
      ok = ok && results[c];
      std::vector<double> s = steady(perClient[c]);
      bridge16.insert(bridge16.end(), s.begin(), s.end());
    }
  }
  run.stop();

  bridge1 = steady(bridge1);
  echo1 = steady(echo1);
  echo16 = steady(echo16);
  const char* name = bridgetest::browserName(browser);
  std::printf("%-8s %-22s %8s %8s %8s\n", name, "path", "p50 ms", "p99 ms", "n");
  auto row = [&](const char* path, const std::vector<double>& v) {
    std::printf("%-8s %-22s %8.3f %8.3f %8zu\n", name, path, percentile(v, 0.5) / 1000,
                percentile(v, 0.99) / 1000, v.size());
  };
  row("bare echo, 1 in flight", echo1);
  row("bridge, 1 client", bridge1);
  row("bare echo, 16 in flight", echo16);
  row("bridge, 16 clients", bridge16);
  const double ratio1 = percentile(bridge1, 0.5) / percentile(echo1, 0.5);
  const double ratio16 = percentile(bridge16, 0.5) / percentile(echo16, 0.5);
  std::printf("%-8s p50 bridge / echo: %.2fx at 1, %.2fx at 16 (target <= 1.30x)%s\n", name,
              ratio1, ratio16, ok ? "" : "  WRONG REPLIES");
  const std::string command = "rm -rf '" + root + "'";
  [[maybe_unused]] int ignored = std::system(command.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = "both";
  int count = 3000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--browser" && i + 1 < argc) which = argv[++i];
    else if (a == "--count" && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (a == "--quick") count = 400;
    else {
      std::fprintf(stderr, "usage: kv_bridge_bench [--browser chromium|firefox|both] [--count N] [--quick]\n");
      return 2;
    }
  }
  bool ok = true;
  if (which == "both" || which == "chromium") ok = runBrowser(Browser::Chromium, count) && ok;
  if (which == "both" || which == "firefox") ok = runBrowser(Browser::Firefox, count) && ok;
  return ok ? 0 : 1;
}
