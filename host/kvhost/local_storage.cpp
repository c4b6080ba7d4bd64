#include "local_storage.h"

#include <host/test_browser.h>

namespace kvhost {

LocalStorage::LocalStorage() { testbrowser::Host::get().clearLocalStorage(); }

void LocalStorage::set(const std::string& key, const std::string& value) {
  m_entries[key] = value;
  testbrowser::Host::get().setLocalStorage(key, value);
}

std::optional<std::string> LocalStorage::get(const std::string& key) const {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return std::nullopt;
  return it->second;
}

void LocalStorage::remove(const std::string& key) {
  if (m_entries.erase(key)) mirrorAll();
}

void LocalStorage::clear() {
  m_entries.clear();
  mirrorAll();
}

std::vector<std::string> LocalStorage::keys() const {
  std::vector<std::string> out;
  for (const auto& entry : m_entries) out.push_back(entry.first);
  return out;
}

void LocalStorage::mirrorAll() {
  // The browser's storage can only be emptied and refilled.
  testbrowser::Host& host = testbrowser::Host::get();
  host.clearLocalStorage();
  for (const auto& entry : m_entries) host.setLocalStorage(entry.first, entry.second);
}

}  // namespace kvhost
