#include "page_globals.h"

#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include "event_loop.h"
#include "js_engine.h"
#include "js_text.h"
#include "native_function.h"
#include "npobject_proxy.h"
#include "page.h"

namespace kvhost {

namespace {

bool embed(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() < 1 || !args[0].isString()) {
    JS_ReportErrorUTF8(cx, "embed: expecting a MIME type string");
    return false;
  }
  std::string mimeType = toUtf8(cx, args[0].toString());
  Page::Embedded embedded{};
  std::string error;
  if (!nativeData<Page>(args)->embed(mimeType, &embedded, &error)) {
    JS_ReportErrorUTF8(cx, "embed: %s", error.c_str());
    return false;
  }
  JSObject* proxy = NPObjectProxy::create(cx, embedded.object, embedded.npp);
  if (!proxy) return false;
  args.rval().setObject(*proxy);
  return true;
}

bool exitPage(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  int32_t code = 0;
  if (args.length() > 0 && !JS::ToInt32(cx, args[0], &code)) return false;
  nativeData<HostObjectSetup>(args)->loop->requestExit(code);
  // False without an exception ends the running script; nothing can catch it.
  return false;
}

bool load(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  HostObjectSetup* setup = nativeData<HostObjectSetup>(args);
  if (args.length() < 1 || !args[0].isString()) {
    JS_ReportErrorUTF8(cx, "kvhost.load: expecting a file path");
    return false;
  }
  std::string path = toUtf8(cx, args[0].toString());
  if (!path.empty() && path[0] != '/') path = setup->scriptFolder + "/" + path;
  return setup->engine->evaluateFile(path, args.rval());
}

bool collect(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS_GC(cx);
  args.rval().setUndefined();
  return true;
}

}  // namespace

bool defineWindow(JSContext* cx, JS::HandleObject global) {
  return JS_DefineProperty(cx, global, "window", global, JSPROP_ENUMERATE | JSPROP_READONLY) &&
         JS_DefineProperty(cx, global, "self", global, JSPROP_ENUMERATE | JSPROP_READONLY);
}

bool defineEmbed(JSContext* cx, JS::HandleObject global, Page& page) {
  return defineNative(cx, global, "embed", embed, 1, &page);
}

bool defineHostObject(JSContext* cx, JS::HandleObject global, HostObjectSetup& setup) {
  JS::RootedObject host(cx, JS_NewPlainObject(cx));
  if (!host) return false;
  JS::RootedValueVector items(cx);
  for (const std::string& arg : setup.args) {
    JSString* text = newString(cx, arg);
    if (!text || !items.append(JS::StringValue(text))) return false;
  }
  JS::RootedObject list(cx, JS::NewArrayObject(cx, items));
  return list && JS_DefineProperty(cx, host, "args", list, JSPROP_ENUMERATE) &&
         defineNative(cx, host, "exit", exitPage, 1, &setup) &&
         defineNative(cx, host, "load", load, 1, &setup) &&
         JS_DefineFunction(cx, host, "gc", collect, 0, 0) &&
         JS_DefineProperty(cx, global, "kvhost", host, JSPROP_ENUMERATE);
}

}  // namespace kvhost
