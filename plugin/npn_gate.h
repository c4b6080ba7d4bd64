// The library's copy of the browser's function table. NP_Initialize fills it;
// every NPN_* wrapper (declared by the NPAPI headers) calls through it.
#pragma once

#include <npapi.h>
#include <npfunctions.h>

extern NPNetscapeFuncs NPNFuncs;
