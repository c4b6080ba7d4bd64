// Relay benchmark of the Windows build: clients send 64-byte requests one
// after another and wait for each reply, through kvscript.dll with page
// script polling on the test browser's thread, and through a plain echo
// server of the same shape (TCP: a thread per connection; pipes: the
// server connects to each client's own pipe) whose threads answer at once.
// Prints requests per second, p50/p99 latency and the ratio to the echo.
//
// Usage: kv_windows_relay_bench [seconds per run]
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/support/page_script.h"
#include "tests/support/wire_client.h"
#include "tests/support/named_pipe_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using servertest::NamedPipeClient;
using servertest::PageScript;
using testsupport::WireClient;

const std::string kRequest = [] {
  std::string text = "{\"pad\":\"";
  text.append(64 - text.size() - 2, 'x');
  return text + "\"}";
}();

struct Figures {
  double perSecond = 0;
  double p50us = 0;
  double p99us = 0;
  bool wrong = false;
};

// One client's loop: a request, its whole reply, again, until the end.
// `exchange` answers false when the reply was wrong or missing.
struct ClientLoad {
  std::vector<double> latencies;
  bool wrong = false;
};

Figures summarise(std::vector<ClientLoad>& loads, double seconds) {
  Figures figures;
  std::vector<double> all;
  for (ClientLoad& load : loads) {
    all.insert(all.end(), load.latencies.begin(), load.latencies.end());
    figures.wrong |= load.wrong;
  }
  if (all.empty()) {
    figures.wrong = true;
    return figures;
  }
  std::sort(all.begin(), all.end());
  figures.perSecond = all.size() / seconds;
  figures.p50us = all[all.size() / 2];
  figures.p99us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return figures;
}

// Runs `clients` threads of `exchange` for the time while `serve` runs on
// this thread (page script, or nothing for an echo baseline).
Figures run(int clients, double seconds,
            const std::function<std::function<bool()>(int)>& makeClient,
            const std::function<void(const std::atomic<int>&)>& serve) {
  std::vector<ClientLoad> loads(clients);
  std::atomic<int> finished{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::function<bool()> exchange = makeClient(c);
      while (!go) std::this_thread::yield();
      const Clock::time_point end =
          Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
      while (exchange && Clock::now() < end) {
        Clock::time_point start = Clock::now();
        if (!exchange()) {
          loads[c].wrong = true;
          break;
        }
        loads[c].latencies.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
      if (!exchange) loads[c].wrong = true;
      ++finished;
    });
  }
  go = true;
  serve(finished);
  for (std::thread& t : threads) t.join();
  (void)clients;
  return summarise(loads, seconds);
}

void waitAll(int clients, const std::atomic<int>& finished) {
  while (finished < clients) Sleep(5);
}

// Page script answers every request with its own text.
void servePage(PageScript& page, int clients, const std::atomic<int>& finished) {
  while (finished < clients) {
    std::vector<servertest::Command> commands = page.poll();
    for (const servertest::Command& c : commands) page.setCommandResult(c.clientId, c.request);
  }
}

// Plain echo over TCP: a thread per connection answers each request at once.
class TcpEcho {
 public:
  TcpEcho() {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    port = testsupport::freePort();
    address.sin_port = htons(static_cast<u_short>(port));
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listen, 64);
    m_accept = std::thread([this] {
      for (;;) {
        SOCKET s = ::accept(m_listen, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        m_connections.emplace_back([s] {
          char buffer[4096];
          size_t have = 0;
          for (;;) {
            int n = ::recv(s, buffer + have, static_cast<int>(kRequest.size() - have), 0);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
            if (have < kRequest.size()) continue;
            if (::send(s, buffer, static_cast<int>(have), 0) <= 0) break;
            have = 0;
          }
          ::closesocket(s);
        });
      }
    });
  }
  ~TcpEcho() {
    ::closesocket(m_listen);
    m_accept.join();
    for (std::thread& t : m_connections) t.join();
  }
  int port = 0;

 private:
  SOCKET m_listen;
  std::thread m_accept;
  std::vector<std::thread> m_connections;
};

std::function<bool()> tcpClient(int port) {
  auto client = std::make_shared<WireClient>(port);
  if (!client->connected()) return nullptr;
  return [client] { return client->send(kRequest) && client->receive(kRequest.size()) == kRequest; };
}

std::function<bool()> pipeClient(std::shared_ptr<NamedPipeClient> client) {
  return [client] { return client->send(kRequest) && client->receive(kRequest.size()) == kRequest; };
}

// Plain echo over pipes: a thread connects to each client's pipe, as the
// product's server does, and answers each request at once.
void pipeEchoConnect(const std::string& name, std::vector<std::thread>* threads) {
  threads->emplace_back([name] {
    HANDLE pipe = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return;
    char buffer[4096];
    size_t have = 0;
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(pipe, buffer + have, static_cast<DWORD>(kRequest.size() - have), &n, nullptr) ||
          n == 0)
        break;
      have += n;
      if (have < kRequest.size()) continue;
      DWORD written = 0;
      if (!WriteFile(pipe, buffer, static_cast<DWORD>(have), &written, nullptr)) break;
      have = 0;
    }
    CloseHandle(pipe);
  });
}

void print(const char* what, int clients, const Figures& f, const Figures* baseline) {
  std::printf("%-22s %2d client%s %9.0f req/s  p50 %7.0f us  p99 %7.0f us", what, clients,
              clients == 1 ? " " : "s", f.perSecond, f.p50us, f.p99us);
  if (baseline && baseline->perSecond > 0)
    std::printf("  %.2fx echo", f.perSecond / baseline->perSecond);
  std::printf("%s\n", f.wrong ? "  WRONG REPLIES" : "");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  PageScript page;
  if (!page.loaded()) {
    std::fprintf(stderr, "cannot load %s: %s\n", KV_KVSCRIPT_PATH, page.loadError().c_str());
    return 2;
  }
  bool wrong = false;
  for (int clients : {1, 16}) {
    Figures echo;
    {
      TcpEcho server;
      echo = run(clients, seconds, [&](int) { return tcpClient(server.port); },
                 [&](const std::atomic<int>& finished) { waitAll(clients, finished); });
    }
    print("TCP echo baseline", clients, echo, nullptr);
    int port = testsupport::freePort();
    page.initServer(port);
    Figures relay = run(clients, seconds, [&](int) { return tcpClient(port); },
                        [&](const std::atomic<int>& finished) {
                          servePage(page, clients, finished);
                        });
    page.stopServer();
    print("TCP relay", clients, relay, &echo);
    wrong |= echo.wrong || relay.wrong;
  }
  for (int clients : {1, 16}) {
    std::vector<std::shared_ptr<NamedPipeClient>> pipes;
    std::vector<std::thread> echoThreads;
    for (int c = 0; c < clients; ++c) {
      pipes.push_back(std::make_shared<NamedPipeClient>("bench-echo"));
      pipeEchoConnect(pipes.back()->name(), &echoThreads);
      pipes.back()->awaitServer();
    }
    Figures echo = run(clients, seconds, [&](int c) { return pipeClient(pipes[c]); },
                       [&](const std::atomic<int>& finished) { waitAll(clients, finished); });
    pipes.clear();
    for (std::thread& t : echoThreads) t.join();
    print("Pipe echo baseline", clients, echo, nullptr);

    const std::string acceptName = servertest::uniquePipeName("bench-accept");
    page.initServer({testbrowser::Value(acceptName)});
    std::vector<std::shared_ptr<NamedPipeClient>> relayPipes;
    for (int c = 0; c < clients; ++c) {
      relayPipes.push_back(std::make_shared<NamedPipeClient>("bench-relay"));
      if (!relayPipes.back()->connect(acceptName)) wrong = true;
    }
    Figures relay = run(clients, seconds, [&](int c) { return pipeClient(relayPipes[c]); },
                        [&](const std::atomic<int>& finished) {
                          servePage(page, clients, finished);
                        });
    relayPipes.clear();
    page.stopServer();
    print("Pipe relay", clients, relay, &echo);
    wrong |= echo.wrong || relay.wrong;
  }
  WSACleanup();
  return wrong ? 1 : 0;
}
