// The accepting pipe's full path for a name, by the rules the plug-in's
// initServer uses: null or "" is "default"; a name beginning with "/" is
// the path itself; any other name N is $HOME/.Korvel/kv-cr-N.sock.
#pragma once

#include <string>

std::string acceptingPipePath(const char* name);
