#include "js_backed_object.h"

#include <js/CallAndConstruct.h>
#include <js/PropertyAndElement.h>

#include <new>

#include "bridge.h"
#include "js_engine.h"
#include "variant_convert.h"

namespace kvhost {

NPClass JSBackedObject::sClass = {
    NP_CLASS_STRUCT_VERSION_CTOR,   &JSBackedObject::allocate,       &JSBackedObject::deallocate,
    &JSBackedObject::invalidate,    &JSBackedObject::hasMethod,      &JSBackedObject::invoke,
    &JSBackedObject::invokeDefault, &JSBackedObject::hasProperty,    &JSBackedObject::getProperty,
    &JSBackedObject::setProperty,   &JSBackedObject::removeProperty, &JSBackedObject::enumerate,
    &JSBackedObject::construct};

namespace {

bool scriptArguments(JSContext* cx, const NPVariant* args, uint32_t argCount, NPP npp,
                     JS::MutableHandleValueVector out) {
  JS::RootedValue value(cx);
  for (uint32_t i = 0; i < argCount; ++i)
    if (!toScript(cx, args[i], npp, &value) || !out.append(value)) return false;
  return true;
}

bool propertyKey(JSContext* cx, NPIdentifier name, JS::MutableHandleId id) {
  return name && toPropertyKey(cx, name, id);
}

}  // namespace

JSBackedObject::JSBackedObject(NPP npp) : m_npp(npp) {
  _class = nullptr;
  referenceCount = 0;
  if (Bridge* bridge = Bridge::current()) bridge->adopt(this);
}

JSBackedObject::~JSBackedObject() {
  if (Bridge* bridge = Bridge::current()) bridge->forget(this);
}

NPObject* JSBackedObject::create(JSContext* cx, JS::HandleObject object, NPP npp) {
  NPObject* created = npn().createobject(npp, &sClass);
  if (!created) return nullptr;
  auto* self = static_cast<JSBackedObject*>(created);
  try {
    self->m_object = std::make_unique<JS::PersistentRootedObject>(cx, object);
  } catch (...) {
    npn().releaseobject(created);
    return nullptr;
  }
  return created;
}

JSObject* JSBackedObject::unwrap(NPObject* object) {
  if (!object || object->_class != &sClass) return nullptr;
  return static_cast<JSBackedObject*>(object)->target();
}

void JSBackedObject::detach() { m_object.reset(); }

template <class Body>
bool JSBackedObject::enter(NPObject* npobj, Body&& body) {
  Bridge* bridge = Bridge::current();
  if (!npobj || npobj->_class != &sClass || !bridge || !bridge->cx()) return false;
  auto* self = static_cast<JSBackedObject*>(npobj);
  if (!self->target()) return false;
  JSContext* cx = bridge->cx();
  // This is the browser side of an NPAPI call: nothing may unwind into the
  // plug-in, and a script exception ends here as a false answer, which the
  // plug-in reports in its own words.
  // Script that a plug-in's queued call runs is a task of the page: its
  // exception is reported like a timer's and ends the page.
  bool task = bridge->enterScript();
  try {
    bridge->crossing();
    JS::RootedObject object(cx, self->target());
    bool ok = body(cx, object, self->m_npp);
    if (JS_IsExceptionPending(cx)) {
      if (task) {
        reportException(cx, "a plug-in's call of page script");
        bridge->pluginCallThrew();
      } else {
        reportException(cx, "page script called by a plug-in", true);
      }
      ok = false;
    }
    bridge->crossing();
    bridge->leaveScript();
    return ok;
  } catch (...) {
    JS_ClearPendingException(cx);
    bridge->leaveScript();
    return false;
  }
}

NPObject* JSBackedObject::allocate(NPP npp, NPClass*) {
  return new (std::nothrow) JSBackedObject(npp);
}

void JSBackedObject::deallocate(NPObject* npobj) { delete static_cast<JSBackedObject*>(npobj); }

void JSBackedObject::invalidate(NPObject*) {}

bool JSBackedObject::hasMethod(NPObject* npobj, NPIdentifier name) {
  return enter(npobj, [&](JSContext* cx, JS::HandleObject object, NPP) {
    JS::RootedId id(cx);
    JS::RootedValue value(cx);
    if (!propertyKey(cx, name, &id) || !JS_GetPropertyById(cx, object, id, &value)) return false;
    return value.isObject() && JS::IsCallable(&value.toObject());
  });
}

bool JSBackedObject::invoke(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                            uint32_t argCount, NPVariant* result) {
  return enter(npobj, [&](JSContext* cx, JS::HandleObject object, NPP npp) {
    JS::RootedId id(cx);
    JS::RootedValue function(cx);
    if (!propertyKey(cx, name, &id) || !JS_GetPropertyById(cx, object, id, &function)) return false;
    if (!function.isObject() || !JS::IsCallable(&function.toObject())) return false;
    JS::RootedValueVector argv(cx);
    JS::RootedValue rval(cx);
    return scriptArguments(cx, args, argCount, npp, &argv) &&
           JS_CallFunctionValue(cx, object, function, argv, &rval) &&
           toVariant(cx, rval, npp, result);
  });
}

bool JSBackedObject::invokeDefault(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                   NPVariant* result) {
  return enter(npobj, [&](JSContext* cx, JS::HandleObject object, NPP npp) {
    if (!JS::IsCallable(object)) return false;
    JS::RootedValue function(cx, JS::ObjectValue(*object));
    JS::RootedValueVector argv(cx);
    JS::RootedValue rval(cx);
    return scriptArguments(cx, args, argCount, npp, &argv) &&
           JS_CallFunctionValue(cx, nullptr, function, argv, &rval) &&
           toVariant(cx, rval, npp, result);
  });
}

bool JSBackedObject::hasProperty(NPObject* npobj, NPIdentifier name) {
  return enter(npobj, [&](JSContext* cx, JS::HandleObject object, NPP) {
    JS::RootedId id(cx);
    bool found = false;
    return propertyKey(cx, name, &id) && JS_HasPropertyById(cx, object, id, &found) && found;
  });
}

bool JSBackedObject::getProperty(NPObject* npobj, NPIdentifier name, NPVariant* result) {
  return enter(npobj, [&](JSContext* cx, JS::HandleObject object, NPP npp) {
    JS::RootedId id(cx);
    JS::RootedValue value(cx);
    return propertyKey(cx, name, &id) && JS_GetPropertyById(cx, object, id, &value) &&
           toVariant(cx, value, npp, result);
  });
}

bool JSBackedObject::setProperty(NPObject* npobj, NPIdentifier name, const NPVariant* value) {
  return enter(npobj, [&](JSContext* cx, JS::HandleObject object, NPP npp) {
    JS::RootedId id(cx);
    JS::RootedValue v(cx);
    return value && propertyKey(cx, name, &id) && toScript(cx, *value, npp, &v) &&
           JS_SetPropertyById(cx, object, id, v);
  });
}

bool JSBackedObject::removeProperty(NPObject* npobj, NPIdentifier name) {
  return enter(npobj, [&](JSContext* cx, JS::HandleObject object, NPP) {
    JS::RootedId id(cx);
    JS::ObjectOpResult outcome;
    return propertyKey(cx, name, &id) && JS_DeletePropertyById(cx, object, id, outcome) &&
           outcome.ok();
  });
}

bool JSBackedObject::enumerate(NPObject* npobj, NPIdentifier** names, uint32_t* count) {
  return enter(npobj, [&](JSContext* cx, JS::HandleObject object, NPP) {
    if (!names || !count) return false;
    JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
    if (!JS_Enumerate(cx, object, &ids)) return false;
    // The plug-in frees the array with NPN_MemFree.
    auto* out = static_cast<NPIdentifier*>(
        npn().memalloc(static_cast<uint32_t>(ids.length() * sizeof(NPIdentifier)) + 1));
    if (!out) return false;
    uint32_t n = 0;
    JS::RootedId id(cx);
    for (size_t i = 0; i < ids.length(); ++i) {
      id = ids[i];
      if (NPIdentifier identifier = toIdentifier(cx, id)) out[n++] = identifier;
    }
    *names = out;
    *count = n;
    return true;
  });
}

bool JSBackedObject::construct(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                               NPVariant* result) {
  return enter(npobj, [&](JSContext* cx, JS::HandleObject object, NPP npp) {
    if (!JS::IsConstructor(object)) return false;
    JS::RootedValue constructor(cx, JS::ObjectValue(*object));
    JS::RootedValueVector argv(cx);
    JS::RootedObject made(cx);
    if (!scriptArguments(cx, args, argCount, npp, &argv) ||
        !JS::Construct(cx, constructor, argv, &made))
      return false;
    JS::RootedValue value(cx, JS::ObjectValue(*made));
    return toVariant(cx, value, npp, result);
  });
}

}  // namespace kvhost
