// Keeps this library mapped until the process ends. Taken before the first
// asynchronous call is queued: a browser that unloads the library with a
// call still queued, and runs it later, then finds code to run.
// Twins: library_pin_posix.cpp (dladdr and RTLD_NODELETE), library_pin_win.cpp
// (GET_MODULE_HANDLE_EX_FLAG_PIN).
#pragma once

// Idempotent and thread-safe; false when the system refused.
bool pinThisLibrary();
