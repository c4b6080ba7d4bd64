#include "host/object_ledger.h"

#include <cstdio>

#include "host/loader.h"

namespace testbrowser {

void ObjectLedger::add(NPObject* object, bool hostOwn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_live[object] = Entry{hostOwn, object->_class};
}

bool ObjectLedger::retain(NPObject* object) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_live.count(object)) {
    ++m_badCalls;
    return false;
  }
  ++object->referenceCount;
  return true;
}

bool ObjectLedger::release(NPObject* object) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_live.find(object);
  if (it == m_live.end() || object->referenceCount == 0) {
    ++m_badCalls;
    return false;
  }
  // The host's own reference is never given back by a plug-in.
  if (it->second.hostOwn && object->referenceCount == 1) {
    ++m_badCalls;
    return false;
  }
  if (--object->referenceCount > 0) return false;
  m_live.erase(it);
  return true;
}

bool ObjectLedger::isLive(NPObject* object) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_live.count(object) != 0;
}

uint32_t ObjectLedger::referenceCount(NPObject* object) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_live.count(object) ? object->referenceCount : 0;
}

ObjectLedger::Snapshot ObjectLedger::snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  Snapshot s;
  s.badReferenceCalls = m_badCalls;
  char line[160];
  for (const auto& [object, entry] : m_live) {
    if (entry.hostOwn) {
      if (object->referenceCount > 1) {
        s.leakedReferences += object->referenceCount - 1;
        std::snprintf(line, sizeof line, "host object %p holds %u extra reference(s)",
                      static_cast<void*>(object), object->referenceCount - 1);
        s.details.push_back(line);
      }
      continue;
    }
    ++s.liveObjects;
    std::snprintf(line, sizeof line, "object %p of class %p, %u reference(s)",
                  static_cast<void*>(object), static_cast<const void*>(entry.cls),
                  object->referenceCount);
    s.details.push_back(line);
  }
  return s;
}

size_t ObjectLedger::liveInModule(const void* moduleBase) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t n = 0;
  for (const auto& [object, entry] : m_live) {
    (void)object;
    if (!entry.hostOwn && loader::moduleOf(entry.cls) == moduleBase) ++n;
  }
  return n;
}

void ObjectLedger::clearErrors() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_badCalls = 0;
}

}  // namespace testbrowser
