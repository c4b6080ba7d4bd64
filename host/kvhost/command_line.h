// kvhost's command line.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

struct StorageSetting {
  enum class Kind { Entry, File } kind;
  std::string key;    // Entry: the key; File: the JSON file's path
  std::string value;  // Entry only
};

struct CommandLine {
  std::vector<std::string> pluginFolders;  // --plugins, in order
  std::vector<StorageSetting> storage;     // --storage / --storage-file, in order
  bool list = false;
  bool checkLeaks = false;
  bool gcStress = false;
  bool numbersAsDoubles = false;  // every script number reaches plug-ins as a double
  bool help = false;
  std::string script;
  std::vector<std::string> scriptArgs;  // after the script (or after --)
};

// False with a message for a command line that cannot be run.
bool parseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error);

extern const char kUsage[];

}  // namespace kvhost
