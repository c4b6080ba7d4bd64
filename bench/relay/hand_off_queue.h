// The hand-off baseline, the best the product's shape allows: connection
// threads put each request into one locked queue and sleep; one page thread
// takes the queue, answers every request and wakes only its owner.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class HandOffQueue {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  explicit HandOffQueue(Answer answer);
  ~HandOffQueue();
  HandOffQueue(const HandOffQueue&) = delete;
  HandOffQueue& operator=(const HandOffQueue&) = delete;

  // Connection threads: blocks until the page thread has answered.
  std::string submit(const std::string& request);

 private:
  struct Slot {
    const std::string* request;
    std::string response;
    bool answered = false;
    std::condition_variable ready;
  };

  void pageLoop();

  Answer m_answer;
  std::mutex m_lock;
  std::condition_variable m_filed;
  std::deque<Slot*> m_queue;  // guarded by m_lock
  bool m_quit = false;        // guarded by m_lock
  std::thread m_page;
};
