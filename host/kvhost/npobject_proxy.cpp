#include "npobject_proxy.h"

#include <js/MemoryFunctions.h>
#include <js/PropertyDescriptor.h>
#include <jsfriendapi.h>

#include <new>
#include <stdexcept>

#include "bridge.h"
#include "plugin_call.h"
#include "variant_convert.h"

namespace kvhost {

const char NPObjectProxy::kFamily = 0;
const NPObjectProxy NPObjectProxy::singleton;

namespace {

// What a plug-in object costs beyond its proxy, as told to the collector:
// it never sees the plug-in's memory, and without this a loop that drops
// plug-in objects grows for long before a collection comes.
constexpr size_t kPluginObjectCost = 1024;

HeldObject* heldOf(JSObject* proxy) {
  return static_cast<HeldObject*>(js::GetProxyPrivate(proxy).toPrivate());
}

// Nothing of ours may unwind through the engine's frames.
template <class Body>
bool guarded(JSContext* cx, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    JS_ReportOutOfMemory(cx);
  } catch (const std::exception& e) {
    JS_ReportErrorUTF8(cx, "kvhost: %s", e.what());
  } catch (...) {
    JS_ReportErrorUTF8(cx, "kvhost: an unknown failure in the object bridge");
  }
  return false;
}

// The object behind the proxy; after teardown released it, script that is
// still running (a finalizer's last words) gets an error instead of a crash.
NPObject* liveObject(JSContext* cx, HeldObject* held) {
  if (!held->object || !held->object->_class)
    JS_ReportErrorUTF8(cx, "the plug-in object is gone (its page was torn down)");
  return held->object && held->object->_class ? held->object : nullptr;
}

bool askHasProperty(NPObject* o, NPIdentifier name) {
  return o->_class->hasProperty && o->_class->hasProperty(o, name);
}

bool askHasMethod(NPObject* o, NPIdentifier name) {
  return o->_class->hasMethod && o->_class->hasMethod(o, name);
}

bool isToString(JSContext* cx, JS::HandleId id) {
  bool match = false;
  return id.isString() && JS_StringEqualsLiteral(cx, id.toString(), "toString", &match) && match;
}

// Method slots: the proxy, and the method's name as a value.
enum MethodSlot { kMethodTarget = 0, kMethodName = 1 };

bool callMethod(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return guarded(cx, [&] {
    JS::RootedObject callee(cx, &args.callee());
    JS::RootedObject proxy(cx, &js::GetFunctionNativeReserved(callee, kMethodTarget).toObject());
    JS::RootedValue nameValue(cx, js::GetFunctionNativeReserved(callee, kMethodName));
    JS::RootedId id(cx);
    if (!JS_ValueToId(cx, nameValue, &id)) return false;
    HeldObject* held = heldOf(proxy);
    NPObject* o = liveObject(cx, held);
    if (!o) return false;
    PluginCall call(cx);
    VariantArray argv;
    if (!argv.fill(cx, args, held->npp)) return false;
    NPIdentifier name = toIdentifier(cx, id);
    ResultVariant result;
    bool ok =
        o->_class->invoke && o->_class->invoke(o, name, argv.data(), argv.size(), result.get());
    if (ok) result.keep();
    if (!call.finish(ok, kCallFailed)) return false;
    return toScript(cx, *result.get(), held->npp, args.rval());
  });
}

// Printing a plug-in object must not depend on the plug-in having toString.
bool describeObject(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSString* text = JS_NewStringCopyZ(cx, "[object NPObject]");
  if (!text) return false;
  args.rval().setString(text);
  return true;
}

bool makeFunction(JSContext* cx, JSNative native, JS::HandleObject proxy, JS::HandleId id,
                  JS::MutableHandleValue vp) {
  JS::RootedFunction fun(cx, js::NewFunctionByIdWithReserved(cx, native, 0, 0, id));
  if (!fun) return false;
  JS::RootedObject funObject(cx, JS_GetFunctionObject(fun));
  JS::RootedValue name(cx);
  if (!JS_IdToValue(cx, id, &name)) return false;
  js::SetFunctionNativeReserved(funObject, kMethodTarget, JS::ObjectValue(*proxy));
  js::SetFunctionNativeReserved(funObject, kMethodName, name);
  vp.setObject(*funObject);
  return true;
}

}  // namespace

JSObject* NPObjectProxy::create(JSContext* cx, NPObject* object, NPP npp) {
  Bridge* bridge = Bridge::current();
  HeldObject* held = bridge->hold(object, npp);
  JS::RootedValue priv(cx, JS::PrivateValue(held));
  JSObject* proxy = js::NewProxyObject(cx, &singleton, priv, nullptr);
  if (!proxy) {
    bridge->finalized(held);
    return nullptr;
  }
  JS::AddAssociatedMemory(proxy, kPluginObjectCost, JS::MemoryUse::Embedding1);
  return proxy;
}

bool NPObjectProxy::is(JSObject* object) {
  return object && js::IsProxy(object) && js::GetProxyHandler(object) == &singleton;
}

NPObject* NPObjectProxy::unwrap(JSObject* proxy) {
  return is(proxy) ? heldOf(proxy)->object : nullptr;
}

bool NPObjectProxy::getOwnPropertyDescriptor(
    JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
    JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc) const {
  desc.set(mozilla::Nothing());
  if (id.isSymbol()) return true;
  bool present = false;
  if (!has(cx, proxy, id, &present)) return false;
  if (!present) return true;
  JS::RootedValue value(cx);
  JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
  if (!get(cx, proxy, receiver, id, &value)) return false;
  desc.set(mozilla::Some(JS::PropertyDescriptor::Data(
      value, {JS::PropertyAttribute::Configurable, JS::PropertyAttribute::Enumerable,
              JS::PropertyAttribute::Writable})));
  return true;
}

bool NPObjectProxy::defineProperty(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
                                   JS::Handle<JS::PropertyDescriptor> desc,
                                   JS::ObjectOpResult& result) const {
  if (!desc.hasValue() || desc.isAccessorDescriptor()) {
    JS_ReportErrorUTF8(cx, "%s", kSetFailed);
    return false;
  }
  JS::RootedValue value(cx, desc.value());
  JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
  return set(cx, proxy, id, value, receiver, result);
}

bool NPObjectProxy::ownPropertyKeys(JSContext* cx, JS::HandleObject proxy,
                                    JS::MutableHandleIdVector props) const {
  return guarded(cx, [&] {
    NPObject* o = liveObject(cx, heldOf(proxy));
    if (!o) return false;
    NPClass* c = o->_class;
    if (c->structVersion < NP_CLASS_STRUCT_VERSION_ENUM || !c->enumerate) return true;
    PluginCall call(cx);
    NPIdentifier* names = nullptr;
    uint32_t count = 0;
    bool ok = c->enumerate(o, &names, &count);
    if (!call.finish(ok, kEnumerateFailed)) {
      if (ok && names) npn().memfree(names);
      return false;
    }
    bool converted = true;
    JS::RootedId id(cx);
    for (uint32_t i = 0; i < count && converted; ++i)
      converted = toPropertyKey(cx, names[i], &id) && props.append(id);
    if (names) npn().memfree(names);
    return converted;
  });
}

bool NPObjectProxy::delete_(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
                            JS::ObjectOpResult& result) const {
  return guarded(cx, [&] {
    if (id.isSymbol()) return result.succeed();
    HeldObject* held = heldOf(proxy);
    NPObject* o = liveObject(cx, held);
    if (!o) return false;
    NPIdentifier name = toIdentifier(cx, id);
    PluginCall call(cx);
    // Deleting what is not there succeeds, as for any script object.
    if (!askHasProperty(o, name)) return call.finish(true, nullptr) && result.succeed();
    bool ok = o->_class->removeProperty && o->_class->removeProperty(o, name);
    if (!call.finish(true, nullptr)) return false;
    return ok ? result.succeed() : result.failCantDelete();
  });
}

bool NPObjectProxy::getPrototypeIfOrdinary(JSContext*, JS::HandleObject, bool* isOrdinary,
                                           JS::MutableHandleObject protop) const {
  *isOrdinary = true;
  protop.set(nullptr);
  return true;
}

bool NPObjectProxy::preventExtensions(JSContext*, JS::HandleObject,
                                      JS::ObjectOpResult& result) const {
  // The plug-in decides what it has; script cannot freeze that.
  return result.failCantPreventExtensions();
}

bool NPObjectProxy::isExtensible(JSContext*, JS::HandleObject, bool* extensible) const {
  *extensible = true;
  return true;
}

bool NPObjectProxy::has(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* bp) const {
  return guarded(cx, [&] {
    *bp = false;
    if (id.isSymbol()) return true;
    NPObject* o = liveObject(cx, heldOf(proxy));
    if (!o) return false;
    NPIdentifier name = toIdentifier(cx, id);
    PluginCall call(cx);
    *bp = askHasProperty(o, name) || askHasMethod(o, name);
    return call.finish(true, nullptr);
  });
}

bool NPObjectProxy::hasOwn(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* bp) const {
  return has(cx, proxy, id, bp);
}

bool NPObjectProxy::get(JSContext* cx, JS::HandleObject proxy, JS::HandleValue, JS::HandleId id,
                        JS::MutableHandleValue vp) const {
  return guarded(cx, [&] {
    vp.setUndefined();
    // Symbol.toPrimitive, Symbol.iterator and the like: no plug-in has them.
    if (id.isSymbol()) return true;
    HeldObject* held = heldOf(proxy);
    NPObject* o = liveObject(cx, held);
    if (!o) return false;
    NPIdentifier name = toIdentifier(cx, id);
    PluginCall call(cx);
    if (askHasProperty(o, name)) {
      ResultVariant result;
      bool ok = o->_class->getProperty && o->_class->getProperty(o, name, result.get());
      if (ok) result.keep();
      if (!call.finish(ok, kGetFailed)) return false;
      return toScript(cx, *result.get(), held->npp, vp);
    }
    bool method = askHasMethod(o, name);
    if (!call.finish(true, nullptr)) return false;
    if (method) return makeFunction(cx, callMethod, proxy, id, vp);
    if (isToString(cx, id)) return makeFunction(cx, describeObject, proxy, id, vp);
    return true;  // a missing property reads as undefined
  });
}

bool NPObjectProxy::set(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue v,
                        JS::HandleValue, JS::ObjectOpResult& result) const {
  return guarded(cx, [&] {
    if (id.isSymbol()) return result.failReadOnly();
    HeldObject* held = heldOf(proxy);
    NPObject* o = liveObject(cx, held);
    if (!o) return false;
    NPIdentifier name = toIdentifier(cx, id);
    PluginCall call(cx);
    // As in a browser, only properties the plug-in has can be assigned.
    if (!askHasProperty(o, name)) return call.finish(false, kSetFailed);
    VariantArray value;
    if (!value.add(cx, v, held->npp)) return false;
    bool ok = o->_class->setProperty && o->_class->setProperty(o, name, value.data());
    return call.finish(ok, kSetFailed) && result.succeed();
  });
}

bool NPObjectProxy::call(JSContext* cx, JS::HandleObject proxy, const JS::CallArgs& args) const {
  return guarded(cx, [&] {
    HeldObject* held = heldOf(proxy);
    NPObject* o = liveObject(cx, held);
    if (!o) return false;
    PluginCall call(cx);
    VariantArray argv;
    if (!argv.fill(cx, args, held->npp)) return false;
    ResultVariant result;
    bool ok = o->_class->invokeDefault &&
              o->_class->invokeDefault(o, argv.data(), argv.size(), result.get());
    if (ok) result.keep();
    if (!call.finish(ok, kCallFailed)) return false;
    return toScript(cx, *result.get(), held->npp, args.rval());
  });
}

bool NPObjectProxy::construct(JSContext* cx, JS::HandleObject proxy,
                              const JS::CallArgs& args) const {
  return guarded(cx, [&] {
    HeldObject* held = heldOf(proxy);
    NPObject* o = liveObject(cx, held);
    if (!o) return false;
    PluginCall call(cx);
    VariantArray argv;
    if (!argv.fill(cx, args, held->npp)) return false;
    ResultVariant result;
    NPClass* c = o->_class;
    bool ok = c->structVersion >= NP_CLASS_STRUCT_VERSION_CTOR && c->construct &&
              c->construct(o, argv.data(), argv.size(), result.get());
    if (ok) result.keep();
    // `new` must give an object.
    ok = ok && NPVARIANT_IS_OBJECT(*result.get());
    if (!call.finish(ok, kCallFailed)) return false;
    return toScript(cx, *result.get(), held->npp, args.rval());
  });
}

const char* NPObjectProxy::className(JSContext*, JS::HandleObject) const { return "NPObject"; }

bool NPObjectProxy::finalizeInBackground(const JS::Value&) const {
  // The finalizer hands the reference to the bridge, which lives on this thread.
  return false;
}

void NPObjectProxy::finalize(JS::GCContext*, JSObject* proxy) const {
  JS::RemoveAssociatedMemory(proxy, kPluginObjectCost, JS::MemoryUse::Embedding1);
  HeldObject* held = heldOf(proxy);
  if (Bridge* bridge = Bridge::current())
    bridge->finalized(held);
  else
    delete held;
}

bool NPObjectProxy::isCallable(JSObject*) const { return true; }

bool NPObjectProxy::isConstructor(JSObject*) const { return true; }

}  // namespace kvhost
