#include "host/fault_plan.h"

namespace testbrowser {

namespace {
int slot(Fault kind) { return static_cast<int>(kind); }
}  // namespace

void FaultPlan::arm(Fault kind, int nth) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_remaining[slot(kind)] = nth > 0 ? nth : 0;
}

void FaultPlan::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int& r : m_remaining) r = 0;
}

bool FaultPlan::failsNow(Fault kind) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_calls[slot(kind)];
  int& remaining = m_remaining[slot(kind)];
  if (remaining == 0) return false;
  return --remaining == 0;  // fails once, then the kind is disarmed
}

uint64_t FaultPlan::calls(Fault kind) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls[slot(kind)];
}

}  // namespace testbrowser
