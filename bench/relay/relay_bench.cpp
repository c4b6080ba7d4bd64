// Relay benchmark: requests from loopback clients through the real
// libkvscript to page script polling on the test browser's thread, against
// two baselines with the same framing: (a) an echo server whose connection
// threads answer at once, (b) a hand-off server whose connection threads
// queue each request for one page thread. Also: the server's CPU time while
// idle and while 64 clients wait, RSS over many requests, and a 16 MiB
// request. Prints figures; exits non-zero only when a reply was wrong.
//
// Usage: kv_relay_bench [--quick]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/relay/baseline_server.h"
#include "bench/relay/hand_off_queue.h"
#include "bench/relay/load.h"
#include "bench/relay/page_driver.h"

namespace {

struct Settings {
  int rounds = 5;
  double secondsPerRun = 1.0;
  double cpuSeconds = 5.0;
  size_t rssRequests = 100000;
};

bool g_failed = false;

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

double rssMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string echo(const std::string& request) { return request; }

void printRow(const char* who, const LoadResult& r, size_t size) {
  std::printf("  %-12s %10.0f req/s %9.1f MB/s  p50 %8.1f us  p99 %8.1f us\n", who,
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

void report(size_t size, int clients, const LoadResult& echoed, const LoadResult& handed,
            const LoadResult& relayed, const LoadResult& listened) {
  printRow("echo (a)", echoed, size);
  printRow("hand-off (b)", handed, size);
  printRow("relay", relayed, size);
  printRow("listener", listened, size);
  if (clients == 1) {
    double ratio = listened.percentile(50) / echoed.percentile(50);
    std::printf("  listener p50/(a) p50 %.2f   target <= 2.0: %s\n", ratio,
                ratio <= 2.0 ? "met" : "MISSED");
  }
  if (clients == 64) {
    double ratio = listened.requestsPerSecond() / handed.requestsPerSecond();
    std::printf("  listener/(b) %.2f   target >= 0.9: %s\n", ratio, ratio >= 0.9 ? "met" : "MISSED");
  }
  double toEcho = relayed.requestsPerSecond() / echoed.requestsPerSecond();
  double toHandOff = relayed.requestsPerSecond() / handed.requestsPerSecond();
  std::printf("  ratio relay/(a) %.2f  relay/(b) %.2f", toEcho, toHandOff);
  if (clients == 1)
    std::printf("   target relay/(a) >= 0.70: %s", toEcho >= 0.7 ? "met" : "MISSED");
  if (clients == 64)
    std::printf("   target relay/(b) >= 0.70: %s", toHandOff >= 0.7 ? "met" : "MISSED");
  std::printf("\n");
}

void throughput(PageDriver& page, const Settings& settings) {
  std::printf("relay throughput and latency (round trip, request and echo of equal size)\n");
  for (int clients : {1, 16, 64}) {
    for (size_t size : {size_t(64), size_t(64 * 1024)}) {
      LoadPlan plan;
      plan.clients = clients;
      plan.requestSize = size;
      plan.seconds = settings.secondsPerRun;
      std::printf("%d client(s), %zu B requests\n", clients, size);

      // The three servers take turns, round after round, so that a busy
      // moment of the machine does not fall on one of them only; each is
      // reported by its median round.
      std::vector<LoadResult> echoed, handed, relayed, listened;
      for (int round = 0; round < settings.rounds; ++round) {
        {
          BaselineServer server(echo);
          plan.port = server.port();
          echoed.push_back(runLoad(plan, nullptr));
        }
        {
          HandOffQueue queue(echo);
          BaselineServer server([&](const std::string& r) { return queue.submit(r); });
          plan.port = server.port();
          handed.push_back(runLoad(plan, nullptr));
        }
        {
          std::string error;
          check(page.start(&error), error.c_str());
          plan.port = page.port();
          relayed.push_back(runLoad(plan, [&] {
            if (page.pump() == 0) std::this_thread::yield();
          }));
          page.stop();
        }
        {
          // The page as the listener drives it: the thread sleeps until
          // the plug-in queues a call; the call drains and answers.
          std::string error;
          check(page.start(&error), error.c_str());
          check(page.listen(&error), error.c_str());
          plan.port = page.port();
          listened.push_back(runLoad(plan, [&] { page.deliver(10); }));
          page.stop();
        }
      }
      report(plan.requestSize, clients, median(echoed), median(handed), median(relayed),
             median(listened));
    }
  }
}

void cpuWhileWaiting(PageDriver& page, const Settings& settings) {
  std::string error;
  check(page.start(&error), error.c_str());
  auto measure = [&](const char* what) {
    double before = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(settings.cpuSeconds));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double share = (cpuSeconds() - before) / wall * 100.0;
    std::printf("  %-58s %6.3f%% of one core over %.1f s  target < 1%%: %s\n", what, share, wall,
                share < 1.0 ? "met" : "MISSED");
  };
  std::printf("process CPU time while page script does not answer\n");
  measure("idle server");

  // 64 clients whose requests page script has taken and not answered, and
  // one response filed for an id that no connection has.
  const int kWaiting = 64;
  LoadPlan plan;
  plan.port = page.port();
  plan.clients = kWaiting;
  plan.maxRequests = kWaiting;
  plan.seconds = 1e9;
  std::thread load([&] { runLoad(plan, nullptr); });
  size_t taken = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (taken < static_cast<size_t>(kWaiting) && std::chrono::steady_clock::now() < deadline)
    taken += page.takeWithoutAnswer();
  check(taken == static_cast<size_t>(kWaiting), "the waiting clients' requests did not all arrive");
  page.answer(0x7ffffff0, "for nobody");
  measure("64 clients waiting, one unclaimed response for a foreign id");
  // Stopping ends the waits; the clients see their connections close.
  page.stop();
  load.join();
}

void memoryOverManyRequests(PageDriver& page, const Settings& settings) {
  std::string error;
  check(page.start(&error), error.c_str());
  LoadPlan plan;
  plan.port = page.port();
  plan.clients = 16;
  plan.requestSize = 64;
  plan.seconds = 1e9;
  plan.maxRequests = settings.rssRequests;
  plan.reconnectEvery = 100;  // connections come and go as well
  size_t answered = 0;
  double afterFirstThousand = 0;
  LoadResult r = runLoad(plan, [&] {
    answered += page.pump();
    if (afterFirstThousand == 0 && answered >= 1000) afterFirstThousand = rssMiB();
  });
  page.stop();
  double atEnd = rssMiB();
  check(r.ok && r.requests == settings.rssRequests, "requests lost or wrong");
  std::printf(
      "RSS: %.1f MiB after 1,000 requests, %.1f MiB after %zu (%+.1f MiB), connections of 100 "
      "requests\n",
      afterFirstThousand, atEnd, r.requests, atEnd - afterFirstThousand);
}

void largeRequest(PageDriver& page) {
  std::string error;
  check(page.start(&error), error.c_str());
  LoadPlan plan;
  plan.port = page.port();
  plan.clients = 1;
  plan.requestSize = 16 * 1024 * 1024;
  plan.maxRequests = 1;
  plan.seconds = 1e9;
  LoadResult r = runLoad(plan, [&] {
    if (page.pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  page.stop();
  check(r.ok && r.requests == 1, "the 16 MiB request did not come back whole");
  check(page.lastRequestSize() == plan.requestSize, "page script saw a request of another size");
  std::printf(
      "16 MiB request relayed whole and echoed back in %.3f s (page script saw %zu bytes)\n",
      r.seconds, page.lastRequestSize());
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      settings.rounds = 1;
      settings.secondsPerRun = 0.25;
      settings.cpuSeconds = 1.0;
      settings.rssRequests = 5000;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  PageDriver page;
  throughput(page, settings);
  cpuWhileWaiting(page, settings);
  memoryOverManyRequests(page, settings);
  largeRequest(page);
  std::printf(g_failed ? "relay benchmark: FAILED\n" : "relay benchmark: done\n");
  return g_failed ? 1 : 0;
}
