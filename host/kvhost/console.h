// console.log / info / debug (standard output) and console.error / warn
// (standard error): arguments joined by blanks, one flushed line per call,
// so a process reading the output sees each line as it is written.
#pragma once

#include <jsapi.h>

#include <string>

namespace kvhost {

bool defineConsole(JSContext* cx, JS::HandleObject global);

// How a value prints: strings as they are, plain objects and arrays as JSON,
// plug-in objects as [object NPObject] without calling into the plug-in.
std::string formatForConsole(JSContext* cx, JS::HandleValue value);

}  // namespace kvhost
