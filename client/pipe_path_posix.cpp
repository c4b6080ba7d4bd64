// The accepting pipe's path on POSIX: null or "" is "default"; a name beginning
// with "/" is the path itself; any other name N is $HOME/.Korvel/kv-cr-N.sock.
#include "client/pipe_path.h"

#include <cstdlib>

std::string acceptingPipePath(const char* name) {
  std::string given = name && *name ? name : "default";
  if (given[0] == '/') return given;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.Korvel/kv-cr-" + given + ".sock";
}
