// The accepting pipe's name on Windows, by the rules the plug-in's
// initServer uses there: null or "" is "default"; a name beginning with
// "\\." is the name itself; any other name N is \\.\pipe\kv-cr-N.USERNAME.
#include <cstdlib>

#include "client/pipe_path.h"

std::string acceptingPipePath(const char* name) {
  std::string given = name && *name ? name : "default";
  if (given.compare(0, 3, "\\\\.") == 0) return given;
  const char* user = std::getenv("USERNAME");
  return "\\\\.\\pipe\\kv-cr-" + given + "." + (user ? user : "");
}
