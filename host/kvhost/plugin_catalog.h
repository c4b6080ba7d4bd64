// The plug-ins in the search folders, as a browser finds them: every shared
// library in each folder, in folder order, loaded through the test browser's
// loader to learn its MIME types; the first library that registers a MIME
// type serves it. Libraries stay loaded until the catalog unloads them.
#pragma once

#include <host/test_browser.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kvhost {

struct MimeType {
  std::string type;
  std::string extensions;
  std::string description;
};

// "type:extensions:description" entries separated by ";".
std::vector<MimeType> parseMimeDescription(const std::string& description);

class PluginCatalog {
 public:
  explicit PluginCatalog(std::vector<std::string> folders);
  ~PluginCatalog();
  PluginCatalog(const PluginCatalog&) = delete;
  PluginCatalog& operator=(const PluginCatalog&) = delete;

  const std::vector<std::string>& folders() const { return m_folders; }

  // The loaded library for the MIME type, or null with a message that names
  // the folders searched and the libraries that would not load.
  testbrowser::Library* libraryFor(const std::string& mimeType, std::string* error);

  // kvhost --list: each plug-in with its MIME types, name and description.
  // Answers how many were found.
  size_t list(std::ostream& out, std::ostream& problems);

  void unloadAll();

 private:
  std::vector<std::string> candidates() const;
  testbrowser::Library* load(const std::string& path);

  std::vector<std::string> m_folders;
  std::map<std::string, std::unique_ptr<testbrowser::Library>> m_loaded;  // by real path
  std::map<std::string, std::string> m_failed;                            // path: why
};

}  // namespace kvhost
