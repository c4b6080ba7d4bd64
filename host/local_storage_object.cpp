#include "host/local_storage_object.h"

#include <cstring>

#include "host/host_state.h"
#include "host/test_browser.h"

namespace testbrowser {

namespace {
bool isString(const NPVariant& v) { return v.type == NPVariantType_String; }
std::string text(const NPVariant& v) {
  return std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
}
void setVoid(NPVariant* result) {
  result->type = NPVariantType_Void;
  result->value.objectValue = nullptr;
}
}  // namespace

LocalStorageObject::LocalStorageObject() {
  IdentifierTable& ids = HostState::get().identifiers;
  m_getItem = ids.forString("getItem");
  m_setItem = ids.forString("setItem");
  m_removeItem = ids.forString("removeItem");
  m_clear = ids.forString("clear");
  m_length = ids.forString("length");
}

void LocalStorageObject::set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries[key] = value;
}

void LocalStorageObject::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
}

bool LocalStorageObject::lookup(const std::string& key, std::string* value) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return false;
  *value = it->second;
  return true;
}

bool LocalStorageObject::hasMethod(NPIdentifier name) {
  return name == m_getItem || name == m_setItem || name == m_removeItem || name == m_clear;
}

bool LocalStorageObject::invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                NPVariant* result) {
  setVoid(result);
  if (name == m_getItem) {
    // Script converts any key to a string; a key that is not one names no entry here.
    std::string value;
    if (argCount >= 1 && isString(args[0]) && lookup(text(args[0]), &value)) {
      *result = Value(value).release();
    } else {
      result->type = NPVariantType_Null;
    }
    return true;
  }
  if (name == m_setItem) {
    if (argCount < 2 || !isString(args[0]) || !isString(args[1])) return false;
    set(text(args[0]), text(args[1]));
    return true;
  }
  if (name == m_removeItem) {
    if (argCount < 1 || !isString(args[0])) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(text(args[0]));
    return true;
  }
  if (name == m_clear) {
    clear();
    return true;
  }
  return false;
}

bool LocalStorageObject::hasProperty(NPIdentifier name) {
  if (name == m_length) return true;
  std::string value;
  IdentifierTable& ids = HostState::get().identifiers;
  return ids.isString(name) && lookup(ids.text(name), &value);
}

bool LocalStorageObject::getProperty(NPIdentifier name, NPVariant* result) {
  setVoid(result);
  if (name == m_length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    result->type = NPVariantType_Int32;
    result->value.intValue = static_cast<int32_t>(m_entries.size());
    return true;
  }
  std::string value;
  if (HostState::get().identifiers.isString(name) &&
      lookup(HostState::get().identifiers.text(name), &value)) {
    *result = Value(value).release();
  }
  return true;  // a missing key reads as undefined
}

bool LocalStorageObject::setProperty(NPIdentifier name, const NPVariant* value) {
  if (!HostState::get().identifiers.isString(name) || !isString(*value)) return false;
  set(HostState::get().identifiers.text(name), text(*value));
  return true;
}

bool LocalStorageObject::removeProperty(NPIdentifier name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.erase(HostState::get().identifiers.text(name));
  return true;
}

bool LocalStorageObject::enumerate(NPIdentifier** names, uint32_t* count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The caller frees the array with NPN_MemFree.
  auto* ids = static_cast<NPIdentifier*>(
      HostState::get().memory.allocate(sizeof(NPIdentifier) * m_entries.size()));
  if (!ids) return false;
  uint32_t n = 0;
  for (const auto& entry : m_entries)
    ids[n++] = HostState::get().identifiers.forString(entry.first.c_str());
  *names = ids;
  *count = n;
  return true;
}

}  // namespace testbrowser
