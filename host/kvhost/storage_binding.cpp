#include "storage_binding.h"

#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/JSON.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>

#include <fstream>
#include <sstream>

#include "js_engine.h"
#include "js_text.h"
#include "local_storage.h"
#include "native_function.h"

namespace kvhost {

namespace {

// The Storage interface over the native backend: a proxy, so that entries
// also read and write as plain properties.
const char kStoragePrelude[] = R"JS((function (backend) {
  const methods = {
    getItem(key) { return backend.get(String(key)); },
    setItem(key, value) { backend.set(String(key), String(value)); },
    removeItem(key) { backend.remove(String(key)); },
    clear() { backend.clear(); },
    key(index) { const keys = backend.keys(); index = Math.trunc(Number(index)) || 0;
                 return index >= 0 && index < keys.length ? keys[index] : null; },
  };
  const own = (name) => typeof name === "string" && Object.prototype.hasOwnProperty.call(methods, name);
  return new Proxy({}, {
    get(target, name) {
      if (typeof name !== "string") return undefined;
      if (own(name)) return methods[name];
      if (name === "length") return backend.keys().length;
      const value = backend.get(name);
      return value === null ? undefined : value;
    },
    set(target, name, value) {
      if (typeof name !== "string" || own(name) || name === "length") return false;
      backend.set(name, String(value));
      return true;
    },
    has(target, name) {
      return typeof name === "string" && (own(name) || name === "length" || backend.get(name) !== null);
    },
    deleteProperty(target, name) {
      if (typeof name === "string") backend.remove(name);
      return true;
    },
    ownKeys() { return backend.keys(); },
    getOwnPropertyDescriptor(target, name) {
      const value = typeof name === "string" ? backend.get(name) : null;
      return value === null ? undefined
                            : { value, writable: true, enumerable: true, configurable: true };
    },
    defineProperty(target, name, descriptor) {
      if (typeof name !== "string" || !("value" in descriptor)) return false;
      backend.set(name, String(descriptor.value));
      return true;
    },
  });
}))JS";

LocalStorage* storageOf(const JS::CallArgs& args) { return nativeData<LocalStorage>(args); }

std::string argText(JSContext* cx, const JS::CallArgs& args, unsigned i) {
  return i < args.length() ? toUtf8(cx, args[i]) : std::string("undefined");
}

bool backendGet(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto value = storageOf(args)->get(argText(cx, args, 0));
  if (JS_IsExceptionPending(cx)) return false;
  if (!value) {
    args.rval().setNull();
    return true;
  }
  JSString* text = newString(cx, *value);
  if (!text) return false;
  args.rval().setString(text);
  return true;
}

bool backendSet(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string key = argText(cx, args, 0);
  std::string value = argText(cx, args, 1);
  if (JS_IsExceptionPending(cx)) return false;
  storageOf(args)->set(key, value);
  args.rval().setUndefined();
  return true;
}

bool backendRemove(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string key = argText(cx, args, 0);
  if (JS_IsExceptionPending(cx)) return false;
  storageOf(args)->remove(key);
  args.rval().setUndefined();
  return true;
}

bool backendClear(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  storageOf(args)->clear();
  args.rval().setUndefined();
  return true;
}

bool backendKeys(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValueVector keys(cx);
  for (const std::string& key : storageOf(args)->keys()) {
    JSString* text = newString(cx, key);
    if (!text || !keys.append(JS::StringValue(text))) return false;
  }
  JSObject* array = JS::NewArrayObject(cx, keys);
  if (!array) return false;
  args.rval().setObject(*array);
  return true;
}

}  // namespace

bool defineLocalStorage(JSContext* cx, JS::HandleObject global, LocalStorage& storage) {
  JS::RootedObject backend(cx, JS_NewPlainObject(cx));
  if (!backend || !defineNative(cx, backend, "get", backendGet, 1, &storage) ||
      !defineNative(cx, backend, "set", backendSet, 2, &storage) ||
      !defineNative(cx, backend, "remove", backendRemove, 1, &storage) ||
      !defineNative(cx, backend, "clear", backendClear, 0, &storage) ||
      !defineNative(cx, backend, "keys", backendKeys, 0, &storage))
    return false;
  JS::CompileOptions options(cx);
  options.setFileAndLine("kvhost:localStorage", 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  JS::RootedValue factory(cx);
  if (!source.init(cx, kStoragePrelude, sizeof kStoragePrelude - 1,
                   JS::SourceOwnership::Borrowed) ||
      !JS::Evaluate(cx, options, source, &factory))
    return false;
  JS::RootedValueArray<1> argv(cx);
  argv[0].setObject(*backend);
  JS::RootedValue proxy(cx);
  if (!JS_CallFunctionValue(cx, nullptr, factory, argv, &proxy)) return false;
  return JS_DefineProperty(cx, global, "localStorage", proxy, JSPROP_ENUMERATE | JSPROP_READONLY);
}

bool loadStorageFile(JSContext* cx, const std::string& path, LocalStorage& storage,
                     std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read storage file " + path;
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  JS::RootedString text(cx, newString(cx, bytes.str()));
  JS::RootedValue parsed(cx);
  if (!text || !JS_ParseJSON(cx, text, &parsed)) {
    JS_ClearPendingException(cx);
    *error = "storage file " + path + " is not valid JSON";
    return false;
  }
  if (!parsed.isObject()) {
    *error = "storage file " + path + " must hold a JSON object";
    return false;
  }
  JS::RootedObject object(cx, &parsed.toObject());
  JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
  if (!JS_Enumerate(cx, object, &ids)) return false;
  JS::RootedValue key(cx);
  JS::RootedValue value(cx);
  JS::RootedId id(cx);
  for (size_t i = 0; i < ids.length(); ++i) {
    id = ids[i];
    if (!JS_IdToValue(cx, id, &key) || !JS_GetPropertyById(cx, object, id, &value)) return false;
    storage.set(toUtf8(cx, key), toUtf8(cx, value));
  }
  return true;
}

}  // namespace kvhost
