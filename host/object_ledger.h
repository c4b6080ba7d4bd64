// Every NPObject the host created, with its reference count kept under one
// lock. Retain and release of an object the ledger does not know (never
// created, or already deallocated) are counted as faults and never touch
// the memory, so a double release shows up in the report instead of crashing.
#pragma once

#include <npruntime.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace testbrowser {

class ObjectLedger {
 public:
  // The host's own objects (window, localStorage) hold one reference of the
  // host's for ever; only references beyond it count as leaked.
  void add(NPObject* object, bool hostOwn);

  bool retain(NPObject* object);
  // True when that was the last reference: the caller deallocates, after the
  // ledger has forgotten the object (its address may be reused at once).
  bool release(NPObject* object);

  bool isLive(NPObject* object) const;
  uint32_t referenceCount(NPObject* object) const;

  struct Snapshot {
    size_t liveObjects = 0;
    size_t leakedReferences = 0;
    size_t badReferenceCalls = 0;
    std::vector<std::string> details;
  };
  Snapshot snapshot() const;
  // Live objects (not the host's) whose class lies in the given module.
  size_t liveInModule(const void* moduleBase) const;
  void clearErrors();

 private:
  struct Entry {
    bool hostOwn;
    const NPClass* cls;
  };
  mutable std::mutex m_mutex;
  std::unordered_map<NPObject*, Entry> m_live;
  size_t m_badCalls = 0;
};

}  // namespace testbrowser
