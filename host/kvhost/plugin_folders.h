// Where plug-ins are looked for, in the order browsers used: the command
// line's folders, MOZ_PLUGIN_PATH, the user's and the system's plug-in
// folders, and, for a kvhost run from its build tree, the build folders of
// the plug-ins, so a fresh build works before it is installed.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

struct FolderSources {
  std::vector<std::string> commandLine;
  std::string mozPluginPath;  // colon-separated; empty entries skipped
  std::string home;           // empty: no user folder
  std::vector<std::string> systemFolders;
  std::vector<std::string> buildFolders;  // empty unless run from the build tree
};

// The folders in search order, each once.
std::vector<std::string> pluginSearchFolders(const FolderSources& sources);

// The sources of this process: its environment, the folders compiled in and
// whether this executable lies in its build tree.
FolderSources currentFolderSources(const std::vector<std::string>& commandLine);

}  // namespace kvhost
