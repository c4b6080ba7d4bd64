// Windows: the client's pipe goes with its handle, whatever ends the
// process, so there is nothing to remove; requests and replies pass the
// standard streams byte for byte, without line-end translation.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "client/process_guard.h"

void installProcessGuards() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

void guardClient(kv_client*) {}
