#include "host/identifier_table.h"

#include <climits>

namespace testbrowser {

NPIdentifier IdentifierTable::forString(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  auto& slot = m_strings[name];
  if (!slot) {
    slot.reset(new Record{true, name, INT32_MIN});
    m_all.insert(slot.get());
  }
  return const_cast<Record*>(slot.get());
}

NPIdentifier IdentifierTable::forInt(int32_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto& slot = m_ints[value];
  if (!slot) {
    slot.reset(new Record{false, std::string(), value});
    m_all.insert(slot.get());
  }
  return const_cast<Record*>(slot.get());
}

const IdentifierTable::Record* IdentifierTable::find(NPIdentifier id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Records are immutable once inserted, so reading one after the lookup is safe.
  return m_all.count(id) ? static_cast<const Record*>(id) : nullptr;
}

bool IdentifierTable::isKnown(NPIdentifier id) const { return find(id) != nullptr; }

bool IdentifierTable::isString(NPIdentifier id) const {
  const Record* r = find(id);
  return r && r->isString;
}

std::string IdentifierTable::text(NPIdentifier id) const {
  const Record* r = find(id);
  return r && r->isString ? r->text : std::string();
}

int32_t IdentifierTable::number(NPIdentifier id) const {
  const Record* r = find(id);
  return r && !r->isString ? r->number : INT32_MIN;
}

}  // namespace testbrowser
