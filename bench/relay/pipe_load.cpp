#include "bench/relay/pipe_load.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One client's pair and descriptors, removed at the end.
class PipeClient {
 public:
  PipeClient(const std::string& folder, int index)
      : m_name(folder + "/load" + std::to_string(index)) {
    ::mkfifo((m_name + ".1").c_str(), 0600);
    ::mkfifo((m_name + ".2").c_str(), 0600);
  }
  ~PipeClient() {
    if (m_read >= 0) ::close(m_read);
    if (m_write >= 0) ::close(m_write);
    ::unlink((m_name + ".1").c_str());
    ::unlink((m_name + ".2").c_str());
  }

  // The handshake with non-blocking opens retried until they work.
  bool connect(const std::string& accepting) {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    m_read = ::open((m_name + ".1").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    for (;;) {
      if (Clock::now() > deadline) return false;
      int toServer = ::open((accepting + ".1").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (toServer < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      int fromServer = ::open((accepting + ".2").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      std::string data = m_name + "\n";
      bool written = ::write(toServer, data.data(), data.size()) == ssize_t(data.size());
      ::close(toServer);
      if (written) {
        while (m_write < 0 && Clock::now() < deadline) {
          m_write = ::open((m_name + ".2").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (m_write < 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      }
      if (fromServer >= 0) ::close(fromServer);
      if (m_write >= 0) break;
    }
    // Blocking from here on, as a plain client would be.
    ::fcntl(m_read, F_SETFL, 0);
    ::fcntl(m_write, F_SETFL, 0);
    return true;
  }

  bool roundTrip(const std::string& request, size_t replySize, std::string* reply) {
    size_t sent = 0;
    while (sent < request.size()) {
      ssize_t n = ::write(m_write, request.data() + sent, request.size() - sent);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    reply->resize(replySize);
    size_t got = 0;
    while (got < replySize) {
      ssize_t n = ::read(m_read, &(*reply)[got], replySize - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  std::string m_name;
  int m_read = -1;
  int m_write = -1;
};

}  // namespace

LoadResult runPipeLoad(const std::string& acceptingPipe, const LoadPlan& plan,
                       const std::function<void()>& pump) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-pipe-load.XXXXXX";
  std::vector<char> folder(pattern.begin(), pattern.end());
  folder.push_back('\0');
  ::mkdtemp(folder.data());
  // A server that closes a pair early must fail a round, not the process.
  ::signal(SIGPIPE, SIG_IGN);

  std::atomic<bool> stop{false};
  std::atomic<int> running{plan.clients};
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
      {
        PipeClient client(folder.data(), c);
        bool connected = client.connect(acceptingPipe);
        if (!connected) failed = true;
        while (connected && !stop) {
          if (plan.maxRequests && issued.fetch_add(1) >= plan.maxRequests) break;
          auto sent = Clock::now();
          if (!client.roundTrip(request, expected.size(), &reply) || reply != expected) {
            failed = true;
            break;
          }
          latencies[c].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        }
      }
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
  ::rmdir(folder.data());
  return result;
}
