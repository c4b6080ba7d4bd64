#include "host/page_object.h"

#include "host/host_state.h"

namespace testbrowser {

void PageObject::set(NPIdentifier name, const Value& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_properties[name] = value;
}

bool PageObject::hasProperty(NPIdentifier name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_properties.count(name) != 0;
}

bool PageObject::getProperty(NPIdentifier name, NPVariant* result) {
  Value copy;  // strings copied into host memory, objects retained: the caller owns them
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_properties.find(name);
    if (it != m_properties.end()) copy = it->second;
  }
  *result = copy.release();  // a missing property reads as undefined
  return true;
}

bool PageObject::setProperty(NPIdentifier name, const NPVariant* value) {
  set(name, Value::copy(*value));  // the caller keeps its own value
  return true;
}

bool PageObject::removeProperty(NPIdentifier name) {
  Value removed;  // released outside the lock: it may hold the last reference to an object
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_properties.find(name);
  if (it == m_properties.end()) return true;
  removed = std::move(it->second);
  m_properties.erase(it);
  return true;
}

bool PageObject::enumerate(NPIdentifier** names, uint32_t* count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The caller frees the array with NPN_MemFree.
  auto* ids = static_cast<NPIdentifier*>(
      HostState::get().memory.allocate(sizeof(NPIdentifier) * m_properties.size()));
  if (!ids) return false;
  uint32_t n = 0;
  for (const auto& entry : m_properties) ids[n++] = entry.first;
  *names = ids;
  *count = n;
  return true;
}

}  // namespace testbrowser
