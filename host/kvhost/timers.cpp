#include "timers.h"

#include <js/Conversions.h>

#include "event_loop.h"
#include "native_function.h"

namespace kvhost {

namespace {

template <bool repeat>
bool setTimer(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const char* name = repeat ? "setInterval" : "setTimeout";
  if (args.length() < 1 || !args[0].isObject() || !JS::IsCallable(&args[0].toObject())) {
    JS_ReportErrorUTF8(cx, "%s: the first argument must be a function", name);
    return false;
  }
  double delay = 0;
  if (args.length() > 1 && !JS::ToNumber(cx, args[1], &delay)) return false;
  JS::RootedValueVector extra(cx);
  for (unsigned i = 2; i < args.length(); ++i)
    if (!extra.append(args[i])) return false;
  uint32_t id = nativeData<EventLoop>(args)->addTimer(args[0], extra, delay, repeat);
  if (id == 0) return false;
  args.rval().setNumber(id);
  return true;
}

bool clearTimer(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Before rval is set: it shares its slot with the callee that holds the loop.
  EventLoop* loop = nativeData<EventLoop>(args);
  // Unknown ids, undefined and the like are ignored, as in a browser.
  double id = args.length() > 0 && args[0].isNumber() ? args[0].toNumber() : 0;
  if (id >= 1 && id <= 4294967295.0) loop->clearTimer(static_cast<uint32_t>(id));
  args.rval().setUndefined();
  (void)cx;
  return true;
}

}  // namespace

bool defineTimers(JSContext* cx, JS::HandleObject global, EventLoop& loop) {
  return defineNative(cx, global, "setTimeout", setTimer<false>, 2, &loop) &&
         defineNative(cx, global, "setInterval", setTimer<true>, 2, &loop) &&
         defineNative(cx, global, "clearTimeout", clearTimer, 1, &loop) &&
         defineNative(cx, global, "clearInterval", clearTimer, 1, &loop);
}

}  // namespace kvhost
