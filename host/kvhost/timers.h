// setTimeout, setInterval, clearTimeout and clearInterval on the page's
// event loop, with the browser's argument rules.
#pragma once

#include <jsapi.h>

namespace kvhost {

class EventLoop;

bool defineTimers(JSContext* cx, JS::HandleObject global, EventLoop& loop);

}  // namespace kvhost
