#include "plugin_catalog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace kvhost {

namespace {

bool isSharedLibraryName(const std::string& name) {
  const std::string suffix = ".so";
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string realPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out.empty() ? "(no folders)" : out;
}

}  // namespace

std::vector<MimeType> parseMimeDescription(const std::string& description) {
  std::vector<MimeType> types;
  size_t start = 0;
  while (start <= description.size()) {
    size_t end = description.find(';', start);
    if (end == std::string::npos) end = description.size();
    std::string entry = description.substr(start, end - start);
    size_t first = entry.find(':');
    MimeType m;
    m.type = entry.substr(0, first);
    if (first != std::string::npos) {
      size_t second = entry.find(':', first + 1);
      m.extensions = entry.substr(
          first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      if (second != std::string::npos) m.description = entry.substr(second + 1);
    }
    if (!m.type.empty()) types.push_back(m);
    start = end + 1;
  }
  return types;
}

PluginCatalog::PluginCatalog(std::vector<std::string> folders) : m_folders(std::move(folders)) {}

PluginCatalog::~PluginCatalog() { unloadAll(); }

void PluginCatalog::unloadAll() { m_loaded.clear(); }

std::vector<std::string> PluginCatalog::candidates() const {
  std::vector<std::string> paths;
  for (const std::string& folder : m_folders) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
      if (isSharedLibraryName(entry->d_name)) names.push_back(entry->d_name);
    closedir(dir);
    // A stable order within a folder, whatever readdir gives.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string path = realPath(folder + "/" + name);
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
  }
  return paths;
}

testbrowser::Library* PluginCatalog::load(const std::string& path) {
  auto found = m_loaded.find(path);
  if (found != m_loaded.end()) return found->second.get();
  if (m_failed.count(path)) return nullptr;
  std::string error;
  std::unique_ptr<testbrowser::Library> library = testbrowser::Library::load(path, &error);
  if (!library) {
    m_failed[path] = error.empty() ? "not a plug-in" : error;
    return nullptr;
  }
  return (m_loaded[path] = std::move(library)).get();
}

testbrowser::Library* PluginCatalog::libraryFor(const std::string& mimeType, std::string* error) {
  for (const std::string& path : candidates()) {
    testbrowser::Library* library = load(path);
    if (!library) continue;
    for (const MimeType& m : parseMimeDescription(library->mimeDescription()))
      if (m.type == mimeType) return library;
  }
  std::string message = "no plug-in for MIME type \"" + mimeType + "\" in " + joined(m_folders);
  for (const auto& failure : m_failed)
    message += "\n  skipped " + failure.first + ": " + failure.second;
  *error = message;
  return nullptr;
}

size_t PluginCatalog::list(std::ostream& out, std::ostream& problems) {
  size_t count = 0;
  std::vector<std::string> served;
  for (const std::string& path : candidates()) {
    testbrowser::Library* library = load(path);
    if (!library) {
      problems << "kvhost: skipped " << path << ": " << m_failed[path] << "\n";
      continue;
    }
    ++count;
    std::vector<MimeType> types = parseMimeDescription(library->mimeDescription());
    std::string name = library->name();
    std::string description = library->description();
    // Plug-ins that answer only for an instance (NPP_GetValue) are asked
    // through one, as a browser's plug-in list does.
    if (!types.empty()) {
      testbrowser::Instance probe(*library, types.front().type);
      if (probe.newError() == NPERR_NO_ERROR) {
        std::string text = probe.stringValue(NPPVpluginNameString);
        if (!text.empty()) name = text;
        text = probe.stringValue(NPPVpluginDescriptionString);
        if (!text.empty()) description = text;
      }
    }
    out << path << "\n";
    out << "  name: " << name << "\n";
    out << "  description: " << description << "\n";
    for (const MimeType& m : types) {
      bool shadowed = std::find(served.begin(), served.end(), m.type) != served.end();
      out << "  MIME type: " << m.type;
      if (!m.description.empty()) out << " (" << m.description << ")";
      if (shadowed) out << " [served by an earlier plug-in]";
      out << "\n";
      if (!shadowed) served.push_back(m.type);
    }
  }
  if (count == 0) problems << "kvhost: no plug-ins in " << joined(m_folders) << "\n";
  return count;
}

}  // namespace kvhost
