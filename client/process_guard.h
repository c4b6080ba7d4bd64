// What kvclient sets up for its whole process, one twin per platform:
// process_guard_posix.cpp removes the client's FIFOs on a terminating signal
// and has a closed standard output reported by the write instead of a
// signal; process_guard_win.cpp makes the standard streams binary.
#pragma once

#include "client/kvclient.h"

void installProcessGuards();

// The client whose FIFOs a terminating signal must remove; null for none.
// Set before the FIFOs exist.
void guardClient(kv_client* client);
