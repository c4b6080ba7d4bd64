// The library's copy of the browser's function table. NP_Initialize fills it;
// every NPN_* wrapper (declared by the NPAPI headers) calls through it.
#pragma once

#include <npapi.h>
#include <npfunctions.h>

#include <cstddef>

extern NPNetscapeFuncs NPNFuncs;

// The smallest host table accepted: it must reach NPN_SetException, the last
// scripting entry this library calls. 328 bytes on x86_64, 164 on i686.
constexpr size_t kHostFuncsMinimumSize = offsetof(NPNetscapeFuncs, setexception) + sizeof(void*);

// Copies the host table into NPNFuncs: the host's size and version, then the
// entries from NPN_GetURL to NPN_SetException as far as the host's size covers
// them, the two Java entries left empty, and NPN_PluginThreadAsyncCall when
// the size covers it. Everything else in NPNFuncs stays null.
void copyHostFunctions(const NPNetscapeFuncs* hostFuncs);
