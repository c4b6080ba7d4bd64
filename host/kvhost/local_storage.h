// The page's localStorage entries. Page script and the command line change
// them here; every change is mirrored into the test browser's window, whose
// localStorage is what the plug-ins read (the file-access plug-in's default
// folders).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvhost {

class LocalStorage {
 public:
  LocalStorage();  // starts empty, and empties the browser's copy

  void set(const std::string& key, const std::string& value);
  std::optional<std::string> get(const std::string& key) const;
  void remove(const std::string& key);
  void clear();
  std::vector<std::string> keys() const;
  size_t size() const { return m_entries.size(); }

 private:
  void mirrorAll();

  std::map<std::string, std::string> m_entries;
};

}  // namespace kvhost
