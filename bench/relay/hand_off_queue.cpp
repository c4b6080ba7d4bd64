#include "bench/relay/hand_off_queue.h"

#include <vector>

HandOffQueue::HandOffQueue(Answer answer) : m_answer(std::move(answer)) {
  m_page = std::thread([this] { pageLoop(); });
}

HandOffQueue::~HandOffQueue() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_quit = true;
  }
  m_filed.notify_all();
  m_page.join();
}

std::string HandOffQueue::submit(const std::string& request) {
  Slot slot;
  slot.request = &request;
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_quit) return std::string();
  m_queue.push_back(&slot);
  m_filed.notify_one();
  slot.ready.wait(lock, [&] { return slot.answered; });
  return std::move(slot.response);
}

void HandOffQueue::pageLoop() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_filed.wait(lock, [&] { return m_quit || !m_queue.empty(); });
    // Answers whatever is still queued before quitting: no sleeper is left.
    std::deque<Slot*> taken;
    taken.swap(m_queue);
    if (taken.empty() && m_quit) return;
    lock.unlock();
    for (Slot* slot : taken) slot->response = m_answer(*slot->request);
    lock.lock();
    for (Slot* slot : taken) {
      slot->answered = true;
      slot->ready.notify_one();
    }
  }
}
