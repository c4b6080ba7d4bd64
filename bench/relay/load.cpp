#include "bench/relay/load.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool receiveExactly(int fd, std::string* into, size_t count) {
  into->resize(count);
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::recv(fd, &(*into)[got], count - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

double LoadResult::percentile(double p) const {
  if (latencyUs.empty()) return 0;
  size_t index = static_cast<size_t>(p / 100.0 * (latencyUs.size() - 1) + 0.5);
  return latencyUs[std::min(index, latencyUs.size() - 1)];
}

std::string makeRequest(int client, size_t size) {
  std::string head = "{\"c\":" + std::to_string(client) + ",\"p\":\"";
  std::string text =
      head + std::string(size > head.size() + 2 ? size - head.size() - 2 : 0, 'x') + "\"}";
  return text;
}

std::string planRequest(const LoadPlan& plan, int client) {
  return plan.makeText ? plan.makeText(client, plan.requestSize)
                       : makeRequest(client, plan.requestSize);
}

std::string planReply(const LoadPlan& plan, const std::string& request) {
  return plan.expectedReply ? plan.expectedReply(request) : request;
}

LoadResult runLoad(const LoadPlan& plan, const std::function<void()>& pump) {
  std::atomic<bool> stop{false};
  std::atomic<int> running{plan.clients};
  // Without a pump this thread sleeps until the clients are done, so that
  // it adds nothing to the CPU time measured meanwhile.
  std::mutex doneLock;
  std::condition_variable done;
  std::atomic<bool> failed{false};
  std::atomic<size_t> issued{0};
  std::vector<std::vector<double>> latencies(plan.clients);
  std::vector<std::thread> clients;
  auto start = Clock::now();
  for (int c = 0; c < plan.clients; ++c) {
    clients.emplace_back([&, c] {
      const std::string request = planRequest(plan, c);
      const std::string expected = planReply(plan, request);
      std::string reply;
      int fd = connectTo(plan.port);
      int onConnection = 0;
      while (fd >= 0 && !stop) {
        if (plan.maxRequests && issued.fetch_add(1) >= plan.maxRequests) break;
        if (plan.reconnectEvery && onConnection == plan.reconnectEvery) {
          ::close(fd);
          fd = connectTo(plan.port);
          onConnection = 0;
          if (fd < 0) break;
        }
        auto sent = Clock::now();
        if (!sendAll(fd, request) || !receiveExactly(fd, &reply, expected.size()) ||
            reply != expected) {
          failed = true;
          break;
        }
        latencies[c].push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        ++onConnection;
      }
      if (fd < 0)
        failed = true;
      else
        ::close(fd);
      std::lock_guard<std::mutex> lock(doneLock);
      --running;
      done.notify_all();
    });
  }
  auto deadline = start + std::chrono::duration<double>(plan.seconds);
  while (running > 0) {
    if (Clock::now() >= deadline) stop = true;
    if (pump) {
      pump();
      continue;
    }
    std::unique_lock<std::mutex> lock(doneLock);
    if (stop)
      done.wait(lock, [&] { return running == 0; });
    else
      done.wait_until(lock, deadline, [&] { return running == 0; });
  }
  LoadResult result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::thread& t : clients) t.join();
  for (auto& l : latencies) result.latencyUs.insert(result.latencyUs.end(), l.begin(), l.end());
  std::sort(result.latencyUs.begin(), result.latencyUs.end());
  result.requests = result.latencyUs.size();
  result.ok = !failed;
  return result;
}
