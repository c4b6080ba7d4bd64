// The plug-in functions (NPP_*), declared by the NPAPI headers with their
// standard signatures, and the plug-in table they are handed out in.
#pragma once

#include <npapi.h>
#include <npfunctions.h>

#include <cstddef>
#include <cstdint>

// The byte size of the plug-in table up to its setvalue entry, as this
// target lays it out: 120 on x86_64, 60 on i686. It is the size written into
// the table and the least accepted from a browser, so that no entry up to
// setvalue is ever written past the end of the browser's table.
constexpr uint16_t kPluginFuncsSize =
    static_cast<uint16_t>(offsetof(NPPluginFuncs, setvalue) + sizeof(void*));

// Major 0, minor 23.
constexpr uint16_t kPluginFuncsVersion = 23;
