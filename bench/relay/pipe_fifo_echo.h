// The pipe baselines: a plain FIFO server with the product's handshake and
// framing, written with blocking calls and nothing else. Its accepting
// thread hands each named pair to a thread of its own, which answers every
// JSON text with what `answer` gives: the text itself at once (the echo
// baseline), or through a hand-off queue to one page thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PipeFifoEcho {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  // Makes the accepting FIFOs name.1 and name.2 and starts accepting.
  PipeFifoEcho(std::string name, Answer answer);
  // Ends the accepting thread, waits for the echo threads (whose clients
  // must have closed) and removes the accepting FIFOs.
  ~PipeFifoEcho();
  PipeFifoEcho(const PipeFifoEcho&) = delete;
  PipeFifoEcho& operator=(const PipeFifoEcho&) = delete;

  const std::string& name() const { return m_name; }

 private:
  void acceptLoop();
  void serve(int in, int out);

  const std::string m_name;
  const Answer m_answer;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_acceptEnded{false};
  std::mutex m_lock;
  std::vector<std::thread> m_echoes;  // guarded by m_lock
  std::thread m_accept;
};
