// Which host call is made to fail: per kind, the n-th call from the moment
// the fault was armed. Every call of a kind is counted, armed or not, so a
// test can first count a clean run and then fail each call in turn.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/test_browser.h"

namespace testbrowser {

class FaultPlan {
 public:
  void arm(Fault kind, int nth);  // nth <= 0 disarms
  void clear();
  // Counts one call of the kind; true when this is the call that must fail.
  bool failsNow(Fault kind);
  uint64_t calls(Fault kind) const;

 private:
  static constexpr int kKinds = 3;
  mutable std::mutex m_mutex;
  int m_remaining[kKinds] = {};
  uint64_t m_calls[kKinds] = {};
};

}  // namespace testbrowser
