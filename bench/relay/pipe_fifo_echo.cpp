#include "bench/relay/pipe_fifo_echo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "bench/relay/text_framer.h"

PipeFifoEcho::PipeFifoEcho(std::string name, Answer answer)
    : m_name(std::move(name)), m_answer(std::move(answer)) {
  ::unlink((m_name + ".1").c_str());
  ::unlink((m_name + ".2").c_str());
  ::mkfifo((m_name + ".1").c_str(), 0600);
  ::mkfifo((m_name + ".2").c_str(), 0600);
  m_accept = std::thread([this] { acceptLoop(); });
}

PipeFifoEcho::~PipeFifoEcho() {
  m_stopping = true;
  // The accepting thread blocks in an open: a short visit of our own ends it.
  while (!m_acceptEnded) {
    int w = ::open((m_name + ".1").c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
    int r = ::open((m_name + ".2").c_str(), O_RDONLY | O_NONBLOCK);
    if (r >= 0) ::close(r);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_accept.join();
  std::vector<std::thread> echoes;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    echoes.swap(m_echoes);
  }
  for (std::thread& t : echoes) t.join();
  ::unlink((m_name + ".1").c_str());
  ::unlink((m_name + ".2").c_str());
}

void PipeFifoEcho::acceptLoop() {
  // Both accepting FIFOs stay open for reading and writing: a read never
  // sees an end between two clients, so a name written just as the last
  // client closed is read like any other (closing after an end would drop
  // it, and its client would wait in vain).
  int fromClients = ::open((m_name + ".1").c_str(), O_RDWR | O_CLOEXEC);
  int toClients = ::open((m_name + ".2").c_str(), O_RDWR | O_CLOEXEC);
  std::string data;
  char buffer[4096];
  while (!m_stopping && fromClients >= 0) {
    pollfd ready = {fromClients, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    ssize_t n = ::read(fromClients, buffer, sizeof buffer);
    if (n <= 0) continue;
    data.append(buffer, static_cast<size_t>(n));
    // Each client writes its name and a line end at once (below PIPE_BUF).
    size_t end;
    while (!m_stopping && (end = data.find('\n')) != std::string::npos) {
      std::string pair = data.substr(0, end);
      data.erase(0, end + 1);
      if (pair.empty()) continue;
      int out = ::open((pair + ".1").c_str(), O_WRONLY | O_CLOEXEC);
      int in = ::open((pair + ".2").c_str(), O_RDONLY | O_CLOEXEC);
      std::lock_guard<std::mutex> lock(m_lock);
      m_echoes.emplace_back([this, in, out] { serve(in, out); });
    }
  }
  if (fromClients >= 0) ::close(fromClients);
  if (toClients >= 0) ::close(toClients);
  m_acceptEnded = true;
}

void PipeFifoEcho::serve(int in, int out) {
  TextFramer framer;
  std::vector<std::string> texts;
  char buffer[4096];
  bool failed = in < 0 || out < 0;
  while (!failed) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n <= 0 || !framer.feed(buffer, static_cast<size_t>(n), &texts)) break;
    for (const std::string& request : texts) {
      const std::string text = m_answer(request);
      size_t sent = 0;
      while (sent < text.size() && !failed) {
        ssize_t k = ::write(out, text.data() + sent, text.size() - sent);
        if (k <= 0)
          failed = true;
        else
          sent += static_cast<size_t>(k);
      }
    }
    texts.clear();
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
}
