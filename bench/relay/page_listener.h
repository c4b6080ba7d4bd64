// A zero-cost page function for setCommandListener: when the plug-in calls
// it, it runs the page's drain step. Shared by the benchmark pages.
#pragma once

#include <npapi.h>
#include <npruntime.h>

#include <cstddef>
#include <functional>

class PageListener {
 public:
  PageListener(NPP npp, std::function<void()> drain);
  ~PageListener();
  PageListener(const PageListener&) = delete;
  PageListener& operator=(const PageListener&) = delete;

  NPObject* object() const { return m_object; }
  size_t calls() const;

  // The page thread's turn: sleeps until the plug-in queues a call (at most
  // `waitMs`), then runs what is queued; answers how many ran.
  static size_t deliver(int waitMs);

 private:
  NPObject* m_object;  // one reference
};
