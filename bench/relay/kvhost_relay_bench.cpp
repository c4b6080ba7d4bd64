// The relay as users run it: `kvhost examples/relay.js` with its default
// options (TCP port and the default pipe, the plug-in's listener), loaded by
// clients with 64-byte {"cmd":"echo",...} requests over TCP and over the
// pipe, against the transport's own limit in the same run: (a) an echo
// server whose connection threads answer at once, (b) a hand-off server
// whose connection threads queue each request for one page thread that
// answers at no cost. The three take turns round after round; each is
// reported by its median round. Also the relay at its old default (a 20 ms
// poll), and kvhost's CPU time while the relay waits for requests.
// Prints figures; exits non-zero only when a reply was wrong or the relay
// did not start.
//
// Usage: kv_kvhost_relay_bench [--quick]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/relay/baseline_server.h"
#include "bench/relay/hand_off_queue.h"
#include "bench/relay/load.h"
#include "bench/relay/page_driver.h"
#include "bench/relay/pipe_fifo_echo.h"
#include "bench/relay/pipe_load.h"

extern char** environ;

namespace {

struct Settings {
  int rounds = 5;
  double secondsPerRun = 1.0;
  double idleSeconds = 5.0;
};

bool g_failed = false;

void check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    g_failed = true;
  }
}

// {"cmd":"echo","c":N,"p":"xxx..."} of exactly `size` bytes.
std::string echoCommand(int client, size_t size) {
  std::string head = "{\"cmd\":\"echo\",\"c\":" + std::to_string(client) + ",\"p\":\"";
  return head + std::string(size > head.size() + 2 ? size - head.size() - 2 : 0, 'x') + "\"}";
}

// What relay.js answers to it: JSON.stringify keeps the request's bytes.
std::string relayReply(const std::string& request) {
  return "{\"ok\":true,\"echo\":" + request + "}";
}

// One kvhost running examples/relay.js in a home folder of its own.
class RelayProcess {
 public:
  RelayProcess(const std::string& home, int port, const std::vector<std::string>& extra) {
    std::string log = home + "/relay.log";
    std::vector<std::string> args = {KV_KVHOST_PATH, "--plugins", KV_PLUGIN_DIR, KV_RELAY_JS,
                                     "--port", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env = {"HOME=" + home, "MOZ_PLUGIN_PATH="};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "MOZ_PLUGIN_PATH=", 16) != 0)
        env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The relay's own log of every request goes to a file, as a user's
    // terminal or log would take it.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      m_output = text.str();
      if (m_output.find("relay: ready") != std::string::npos) {
        m_ready = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~RelayProcess() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGINT);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  bool ready() const { return m_ready; }
  const std::string& output() const { return m_output; }
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  bool m_ready = false;
  std::string m_output;
};

double processCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void printRow(const char* who, const LoadResult& r) {
  std::printf("  %-22s %10.0f req/s  p50 %8.1f us  p99 %8.1f us\n", who, r.requestsPerSecond(),
              r.percentile(50), r.percentile(99));
}

LoadResult median(std::vector<LoadResult> rounds, const char* who) {
  std::sort(rounds.begin(), rounds.end(), [](const LoadResult& a, const LoadResult& b) {
    return a.requestsPerSecond() < b.requestsPerSecond();
  });
  std::string what = std::string(who) + ": a reply differed from the one expected, or a client could not connect";
  for (const LoadResult& r : rounds) check(r.ok, what.c_str());
  return rounds[rounds.size() / 2];
}

std::string makeHome() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-kvhost-bench.XXXXXX";
  std::vector<char> folder(pattern.begin(), pattern.end());
  folder.push_back('\0');
  if (!::mkdtemp(folder.data())) return std::string();
  return folder.data();
}

enum class Transport { Tcp, Pipe };

// One round of the load against a relay or a baseline.
LoadResult load(Transport transport, int port, const std::string& pipe, const LoadPlan& base) {
  LoadPlan plan = base;
  plan.port = port;
  return transport == Transport::Tcp ? runLoad(plan, nullptr) : runPipeLoad(pipe, plan, nullptr);
}

void compare(Transport transport, int clients, const std::string& home, const Settings& settings,
             bool withOldDefault) {
  const char* name = transport == Transport::Tcp ? "TCP" : "pipe";
  std::printf("%s, %d client(s), 64 B {\"cmd\":\"echo\"} requests\n", name, clients);
  LoadPlan plan;
  plan.clients = clients;
  plan.requestSize = 64;
  plan.seconds = settings.secondsPerRun;
  plan.makeText = echoCommand;
  plan.expectedReply = relayReply;
  std::vector<LoadResult> echoed, handed, relayed, polled;
  const std::string baselinePipe = home + "/baseline";
  const std::string relayPipe = home + "/.Korvel/kv-cr-default.sock";
  for (int round = 0; round < settings.rounds; ++round) {
    if (transport == Transport::Tcp) {
      {
        BaselineServer server(relayReply);
        echoed.push_back(load(transport, server.port(), "", plan));
      }
      {
        HandOffQueue queue(relayReply);
        BaselineServer server([&](const std::string& r) { return queue.submit(r); });
        handed.push_back(load(transport, server.port(), "", plan));
      }
    } else {
      {
        PipeFifoEcho server(baselinePipe, relayReply);
        echoed.push_back(load(transport, 0, baselinePipe, plan));
      }
      {
        HandOffQueue queue(relayReply);
        PipeFifoEcho server(baselinePipe, [&](const std::string& r) { return queue.submit(r); });
        handed.push_back(load(transport, 0, baselinePipe, plan));
      }
    }
    {
      int port = freeLoopbackPort();
      RelayProcess relay(home, port, {});
      check(relay.ready(), "kvhost examples/relay.js did not start");
      if (!relay.ready()) {
        std::printf("%s\n", relay.output().c_str());
        return;
      }
      relayed.push_back(load(transport, port, relayPipe, plan));
    }
    if (withOldDefault) {
      int port = freeLoopbackPort();
      RelayProcess relay(home, port, {"--poll", "20"});
      check(relay.ready(), "kvhost examples/relay.js --poll 20 did not start");
      if (relay.ready()) polled.push_back(load(transport, port, relayPipe, plan));
    }
  }
  LoadResult e = median(echoed, "echo (a)"), h = median(handed, "hand-off (b)"),
             r = median(relayed, "kvhost relay.js");
  printRow("echo (a)", e);
  printRow("hand-off (b)", h);
  printRow("kvhost relay.js", r);
  if (!polled.empty()) printRow("relay.js --poll 20", median(polled, "relay.js --poll 20"));
  if (clients == 1) {
    double ratio = r.percentile(50) / e.percentile(50);
    std::printf("  relay p50 / echo p50 = %.2f   target <= 2.0: %s\n", ratio,
                ratio <= 2.0 ? "met" : "MISSED");
  } else {
    double ratio = r.requestsPerSecond() / h.requestsPerSecond();
    std::printf("  relay / hand-off = %.2f   target >= 0.9: %s   (relay / echo = %.2f)\n", ratio,
                ratio >= 0.9 ? "met" : "MISSED", r.requestsPerSecond() / e.requestsPerSecond());
  }
}

void idleCpu(const std::string& home, const Settings& settings) {
  int port = freeLoopbackPort();
  RelayProcess relay(home, port, {});
  check(relay.ready(), "kvhost examples/relay.js did not start");
  if (!relay.ready()) return;
  // One request first, so the listener has run once.
  LoadPlan plan;
  plan.port = port;
  plan.maxRequests = 1;
  plan.seconds = 10;
  plan.makeText = echoCommand;
  plan.expectedReply = relayReply;
  check(runLoad(plan, nullptr).ok, "the first request");
  double before = processCpuSeconds(relay.pid());
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.idleSeconds));
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double share = (processCpuSeconds(relay.pid()) - before) / wall * 100.0;
  std::printf("kvhost relay.js idle (TCP and pipe served, listener set): %.3f%% of one core over "
              "%.1f s   target < 1%%: %s\n",
              share, wall, share < 1.0 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      settings.rounds = 1;
      settings.secondsPerRun = 0.25;
      settings.idleSeconds = 1.0;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::signal(SIGPIPE, SIG_IGN);
  std::string home = makeHome();
  check(!home.empty(), "no temporary home folder");
  if (home.empty()) return 1;
  for (Transport transport : {Transport::Tcp, Transport::Pipe}) {
    compare(transport, 1, home, settings, true);
    compare(transport, 64, home, settings, false);
  }
  idleCpu(home, settings);
  std::string cleanup = "rm -rf '" + home + "'";
  if (std::system(cleanup.c_str()) != 0) std::printf("could not remove %s\n", home.c_str());
  std::printf(g_failed ? "kvhost relay benchmark: FAILED\n" : "kvhost relay benchmark: done\n");
  return g_failed ? 1 : 0;
}
