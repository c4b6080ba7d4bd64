#include "plugin_folders.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace kvhost {

namespace {

void addOnce(std::vector<std::string>* folders, std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return;
  if (std::find(folders->begin(), folders->end(), folder) == folders->end())
    folders->push_back(folder);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::string realPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string executableFolder() {
  std::string exe = realPath("/proc/self/exe");
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

std::vector<std::string> pluginSearchFolders(const FolderSources& sources) {
  std::vector<std::string> folders;
  for (const auto& f : sources.commandLine) addOnce(&folders, f);
  for (const auto& f : split(sources.mozPluginPath, ':')) addOnce(&folders, f);
  if (!sources.home.empty()) addOnce(&folders, sources.home + "/.mozilla/plugins");
  for (const auto& f : sources.systemFolders) addOnce(&folders, f);
  for (const auto& f : sources.buildFolders) addOnce(&folders, f);
  return folders;
}

FolderSources currentFolderSources(const std::vector<std::string>& commandLine) {
  FolderSources sources;
  sources.commandLine = commandLine;
  if (const char* path = std::getenv("MOZ_PLUGIN_PATH")) sources.mozPluginPath = path;
  if (const char* home = std::getenv("HOME")) sources.home = home;
  sources.systemFolders = split(KV_SYSTEM_PLUGIN_DIRS, ':');
  // Only the kvhost that was built beside the plug-ins looks in the build
  // tree; an installed copy finds the installed plug-ins.
  std::string buildDir = realPath(KV_KVHOST_BUILD_DIR);
  if (!buildDir.empty() && buildDir == executableFolder())
    sources.buildFolders = split(KV_PLUGIN_BUILD_DIRS, ':');
  return sources;
}

}  // namespace kvhost
