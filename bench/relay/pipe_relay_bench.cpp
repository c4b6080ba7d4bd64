// Pipe relay benchmark: requests from pipe clients through the real
// libkvscript to page script polling on the test browser's thread, against
// two baselines with the same handshake and framing, in alternating rounds:
// a plain FIFO echo server (the transport's limit) and the same server
// handing each request to one page thread (the best the product's shape
// allows). Also the process's CPU time
// while the pipe server waits. Prints figures; exits non-zero only when a
// reply was wrong.
//
// Usage: kv_relay_pipe_bench [--quick]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/relay/hand_off_queue.h"
#include "bench/relay/pipe_fifo_echo.h"
#include "bench/relay/pipe_load.h"
#include "bench/relay/pipe_page.h"

namespace {

struct Settings {
  int rounds = 5;
  double secondsPerRun = 1.0;
  double cpuSeconds = 5.0;
};

bool g_failed = false;

std::string echo(const std::string& request) { return request; }

void check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    g_failed = true;
  }
}

double cpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

void printRow(const char* who, const LoadResult& r, size_t size) {
  std::printf("  %-14s %10.0f req/s %9.1f MB/s  p50 %8.1f us  p99 %8.1f us\n", who,
              r.requestsPerSecond(), r.requestsPerSecond() * size * 2 / 1e6, r.percentile(50),
              r.percentile(99));
}

LoadResult median(std::vector<LoadResult> rounds) {
  std::sort(rounds.begin(), rounds.end(), [](const LoadResult& a, const LoadResult& b) {
    return a.requestsPerSecond() < b.requestsPerSecond();
  });
  for (const LoadResult& r : rounds) check(r.ok, "a reply differed from its request");
  return rounds[rounds.size() / 2];
}

void throughput(PipePage& page, const std::string& folder, const Settings& settings) {
  std::printf("pipe relay throughput and latency (round trip, request and echo of equal size)\n");
  const std::string relayPipe = folder + "/relay";
  const std::string echoPipe = folder + "/echo";
  for (int clients : {1, 16, 64}) {
    for (size_t size : {size_t(64), size_t(64 * 1024)}) {
      LoadPlan plan;
      plan.clients = clients;
      plan.requestSize = size;
      plan.seconds = settings.secondsPerRun;
      std::printf("%d client(s), %zu B requests\n", clients, size);
      std::vector<LoadResult> echoed, handed, relayed, listened;
      for (int round = 0; round < settings.rounds; ++round) {
        {
          PipeFifoEcho server(echoPipe, echo);
          echoed.push_back(runPipeLoad(echoPipe, plan, nullptr));
        }
        {
          HandOffQueue queue(echo);
          PipeFifoEcho server(echoPipe, [&](const std::string& r) { return queue.submit(r); });
          handed.push_back(runPipeLoad(echoPipe, plan, nullptr));
        }
        {
          std::string error;
          check(page.start(relayPipe, &error), error.c_str());
          relayed.push_back(runPipeLoad(relayPipe, plan, [&] {
            if (page.pump() == 0) std::this_thread::yield();
          }));
          page.stop();
        }
        {
          // The page thread sleeps until the plug-in calls its listener.
          std::string error;
          check(page.start(relayPipe, &error), error.c_str());
          check(page.listen(&error), error.c_str());
          listened.push_back(runPipeLoad(relayPipe, plan, [&] { page.deliver(10); }));
          page.stop();
        }
      }
      LoadResult e = median(echoed), h = median(handed), r = median(relayed),
                 l = median(listened);
      printRow("FIFO echo", e, size);
      printRow("FIFO hand-off", h, size);
      printRow("pipe relay", r, size);
      printRow("listener", l, size);
      if (clients == 1)
        std::printf("  listener p50/echo p50 %.2f   target <= 2.0: %s\n",
                    l.percentile(50) / e.percentile(50),
                    l.percentile(50) <= 2.0 * e.percentile(50) ? "met" : "MISSED");
      if (clients == 64)
        std::printf("  listener/hand-off %.2f   target >= 0.9: %s\n",
                    l.requestsPerSecond() / h.requestsPerSecond(),
                    l.requestsPerSecond() >= 0.9 * h.requestsPerSecond() ? "met" : "MISSED");
      double toEcho = r.requestsPerSecond() / e.requestsPerSecond();
      double toHandOff = r.requestsPerSecond() / h.requestsPerSecond();
      std::printf("  ratio relay/echo %.2f (target >= 0.70: %s)  relay/hand-off %.2f\n", toEcho,
                  toEcho >= 0.7 ? "met" : "MISSED", toHandOff);
    }
  }
}

void cpuWhileWaiting(PipePage& page, const std::string& folder, const Settings& settings) {
  const std::string pipe = folder + "/idle";
  std::string error;
  check(page.start(pipe, &error), error.c_str());
  auto measure = [&](const char* what) {
    double before = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(settings.cpuSeconds));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double share = (cpuSeconds() - before) / wall * 100.0;
    std::printf("  %-46s %6.3f%% of one core over %.1f s  target < 1%%: %s\n", what, share, wall,
                share < 1.0 ? "met" : "MISSED");
  };
  std::printf("process CPU time while page script does not answer\n");
  measure("idle pipe server (waiting for a client)");

  const int kWaiting = 16;
  LoadPlan plan;
  plan.clients = kWaiting;
  plan.maxRequests = kWaiting;
  plan.seconds = 1e9;
  std::thread load([&] { runPipeLoad(pipe, plan, nullptr); });
  size_t taken = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (taken < static_cast<size_t>(kWaiting) && std::chrono::steady_clock::now() < deadline)
    taken += page.takeWithoutAnswer();
  check(taken == static_cast<size_t>(kWaiting), "the waiting clients' requests did not all arrive");
  measure("16 pipe clients waiting for their answers");
  page.stop();
  load.join();
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      settings.rounds = 1;
      settings.secondsPerRun = 0.25;
      settings.cpuSeconds = 1.0;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-pipe-bench.XXXXXX";
  std::vector<char> folder(pattern.begin(), pattern.end());
  folder.push_back('\0');
  if (!::mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  {
    PipePage page;
    throughput(page, folder.data(), settings);
    cpuWhileWaiting(page, folder.data(), settings);
  }
  ::rmdir(folder.data());
  std::printf(g_failed ? "pipe relay benchmark: FAILED\n" : "pipe relay benchmark: done\n");
  return g_failed ? 1 : 0;
}
