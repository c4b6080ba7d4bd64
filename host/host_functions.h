// The host function table handed to plug-ins: every entry of the published
// NPNetscapeFuncs. The scripting entries are in npn_runtime.cpp, the browser
// services (values, URLs, streams, memory, drawing) in npn_browser.cpp.
#pragma once

#include <npfunctions.h>

namespace testbrowser {

void fillRuntimeFunctions(NPNetscapeFuncs& table);
void fillBrowserFunctions(NPNetscapeFuncs& table);

}  // namespace testbrowser
