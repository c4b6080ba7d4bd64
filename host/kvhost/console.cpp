#include "console.h"

#include <js/Conversions.h>
#include <js/JSON.h>
#include <js/PropertyAndElement.h>
#include <jsfriendapi.h>

#include <cstdio>

#include "js_text.h"
#include "npobject_proxy.h"

namespace kvhost {

namespace {

bool appendJson(const char16_t* chars, uint32_t length, void* data) {
  auto* out = static_cast<std::u16string*>(data);
  out->append(chars, length);
  return true;
}

std::string plainText(JSContext* cx, JS::HandleValue value) {
  std::string text = toUtf8(cx, value);
  if (JS_IsExceptionPending(cx)) {
    JS_ClearPendingException(cx);
    return "[value that cannot be printed]";
  }
  return text;
}

template <FILE** stream>
bool print(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string line;
  for (unsigned i = 0; i < args.length(); ++i) {
    if (i) line += ' ';
    line += formatForConsole(cx, args[i]);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), *stream);
  std::fflush(*stream);
  args.rval().setUndefined();
  return true;
}

FILE* g_out = stdout;
FILE* g_err = stderr;

}  // namespace

std::string formatForConsole(JSContext* cx, JS::HandleValue value) {
  if (value.isString()) return toUtf8(cx, value.toString());
  if (value.isSymbol()) return "Symbol()";
  if (!value.isObject()) return plainText(cx, value);
  JS::RootedObject object(cx, &value.toObject());
  if (NPObjectProxy::is(object)) return "[object NPObject]";
  if (JS::IsCallable(object)) return "[Function]";
  js::ESClass cls = js::ESClass::Other;
  if (!JS::GetBuiltinClass(cx, object, &cls)) {
    JS_ClearPendingException(cx);
    return "[object]";
  }
  if (cls == js::ESClass::Error || cls == js::ESClass::Date || cls == js::ESClass::RegExp)
    return plainText(cx, value);
  JS::RootedValue v(cx, value);
  std::u16string json;
  if (JS_Stringify(cx, &v, nullptr, JS::NullHandleValue, appendJson, &json)) {
    JS::RootedString text(cx, JS_NewUCStringCopyN(cx, json.data(), json.size()));
    if (text) return toUtf8(cx, text);
  }
  // Cycles and the like: the language's own conversion.
  JS_ClearPendingException(cx);
  return plainText(cx, value);
}

bool defineConsole(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject console(cx, JS_NewPlainObject(cx));
  return console && JS_DefineFunction(cx, console, "log", print<&g_out>, 0, 0) &&
         JS_DefineFunction(cx, console, "info", print<&g_out>, 0, 0) &&
         JS_DefineFunction(cx, console, "debug", print<&g_out>, 0, 0) &&
         JS_DefineFunction(cx, console, "error", print<&g_err>, 0, 0) &&
         JS_DefineFunction(cx, console, "warn", print<&g_err>, 0, 0) &&
         JS_DefineProperty(cx, global, "console", console, 0);
}

}  // namespace kvhost
