// The scripting entries of the host table: identifiers, object life, calls
// on any object through its class, variants and exceptions. Every entry
// checks its arguments as a browser does and answers failure rather than
// crash; none lets a C++ exception out to the plug-in.
#include <climits>
#include <cstring>

#include "host/host_functions.h"
#include "host/host_state.h"

namespace testbrowser {

namespace {

HostState& host() { return HostState::get(); }

// The class of a live object, or null: the host never calls into an object
// it does not know, nor into an entry the class lacks.
NPClass* classOf(NPObject* object) {
  if (!object || !host().objects.isLive(object)) return nullptr;
  return object->_class;
}

void setVoid(NPVariant* v) {
  if (!v) return;
  v->type = NPVariantType_Void;
  v->value.objectValue = nullptr;
}

NPIdentifier getStringIdentifier(const NPUTF8* name) {
  try {
    return host().identifiers.forString(name);
  } catch (...) {
    return nullptr;
  }
}

void getStringIdentifiers(const NPUTF8** names, int32_t nameCount, NPIdentifier* identifiers) {
  if (!names || !identifiers) return;
  for (int32_t i = 0; i < nameCount; ++i) identifiers[i] = getStringIdentifier(names[i]);
}

NPIdentifier getIntIdentifier(int32_t intid) {
  try {
    return host().identifiers.forInt(intid);
  } catch (...) {
    return nullptr;
  }
}

bool identifierIsString(NPIdentifier identifier) { return host().identifiers.isString(identifier); }

NPUTF8* utf8FromIdentifier(NPIdentifier identifier) {
  try {
    if (!host().identifiers.isString(identifier)) return nullptr;
    std::string text = host().identifiers.text(identifier);
    // The caller owns the copy and frees it with NPN_MemFree.
    auto* copy = static_cast<NPUTF8*>(host().memory.allocate(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  } catch (...) {
    return nullptr;
  }
}

int32_t intFromIdentifier(NPIdentifier identifier) { return host().identifiers.number(identifier); }

NPObject* createObject(NPP npp, NPClass* aClass) {
  try {
    if (host().faults.failsNow(Fault::CreateObject)) return nullptr;
    if (!npp) return nullptr;
    return host().createObject(npp, aClass, false);
  } catch (...) {
    return nullptr;
  }
}

NPObject* retainObject(NPObject* object) {
  try {
    return host().retain(object);
  } catch (...) {
    return object;
  }
}

void releaseObject(NPObject* object) {
  try {
    host().release(object);
  } catch (...) {
  }
}

bool invoke(NPP npp, NPObject* object, NPIdentifier methodName, const NPVariant* args,
            uint32_t argCount, NPVariant* result) {
  NPClass* cls = classOf(object);
  if (!npp || !cls || !cls->invoke || !result) return false;
  setVoid(result);
  return callPlugin<bool>(false,
                          [&] { return cls->invoke(object, methodName, args, argCount, result); });
}

bool invokeDefault(NPP npp, NPObject* object, const NPVariant* args, uint32_t argCount,
                   NPVariant* result) {
  NPClass* cls = classOf(object);
  if (!npp || !cls || !cls->invokeDefault || !result) return false;
  setVoid(result);
  return callPlugin<bool>(false,
                          [&] { return cls->invokeDefault(object, args, argCount, result); });
}

bool evaluate(NPP, NPObject*, NPString*, NPVariant* result) {
  // This browser runs no script text.
  setVoid(result);
  return false;
}

bool getProperty(NPP npp, NPObject* object, NPIdentifier propertyName, NPVariant* result) {
  NPClass* cls = classOf(object);
  if (!npp || !cls || !cls->getProperty || !result) return false;
  setVoid(result);
  return callPlugin<bool>(false, [&] { return cls->getProperty(object, propertyName, result); });
}

bool setProperty(NPP npp, NPObject* object, NPIdentifier propertyName, const NPVariant* value) {
  NPClass* cls = classOf(object);
  if (!npp || !cls || !cls->setProperty || !value) return false;
  return callPlugin<bool>(false, [&] { return cls->setProperty(object, propertyName, value); });
}

bool removeProperty(NPP npp, NPObject* object, NPIdentifier propertyName) {
  NPClass* cls = classOf(object);
  if (!npp || !cls || !cls->removeProperty) return false;
  return callPlugin<bool>(false, [&] { return cls->removeProperty(object, propertyName); });
}

bool hasProperty(NPP npp, NPObject* object, NPIdentifier propertyName) {
  NPClass* cls = classOf(object);
  if (!npp || !cls || !cls->hasProperty) return false;
  return callPlugin<bool>(false, [&] { return cls->hasProperty(object, propertyName); });
}

bool hasMethod(NPP npp, NPObject* object, NPIdentifier methodName) {
  NPClass* cls = classOf(object);
  if (!npp || !cls || !cls->hasMethod) return false;
  return callPlugin<bool>(false, [&] { return cls->hasMethod(object, methodName); });
}

bool enumerate(NPP npp, NPObject* object, NPIdentifier** identifier, uint32_t* count) {
  NPClass* cls = classOf(object);
  // The entry exists only from structure version 2 on.
  if (!npp || !cls || cls->structVersion < NP_CLASS_STRUCT_VERSION_ENUM || !cls->enumerate ||
      !identifier || !count)
    return false;
  *identifier = nullptr;
  *count = 0;
  return callPlugin<bool>(false, [&] { return cls->enumerate(object, identifier, count); });
}

bool construct(NPP npp, NPObject* object, const NPVariant* args, uint32_t argCount,
               NPVariant* result) {
  NPClass* cls = classOf(object);
  // The entry exists only from structure version 3 on.
  if (!npp || !cls || cls->structVersion < NP_CLASS_STRUCT_VERSION_CTOR || !cls->construct ||
      !result)
    return false;
  setVoid(result);
  return callPlugin<bool>(false, [&] { return cls->construct(object, args, argCount, result); });
}

void releaseVariantValue(NPVariant* variant) {
  try {
    host().releaseVariant(variant);
  } catch (...) {
  }
}

void setException(NPObject*, const NPUTF8* message) {
  // The exception belongs to the script call in progress, whatever object
  // the plug-in names; a null message raises nothing.
  if (!message) return;
  try {
    host().raise(message);
  } catch (...) {
  }
}

void pluginThreadAsyncCall(NPP instance, void (*func)(void*), void* userData) {
  if (!instance || !func) return;
  try {
    host().queueAsyncCall(instance, func, userData);
  } catch (...) {
  }
}

}  // namespace

void fillRuntimeFunctions(NPNetscapeFuncs& t) {
  t.getstringidentifier = getStringIdentifier;
  t.getstringidentifiers = getStringIdentifiers;
  t.getintidentifier = getIntIdentifier;
  t.identifierisstring = identifierIsString;
  t.utf8fromidentifier = utf8FromIdentifier;
  t.intfromidentifier = intFromIdentifier;
  t.createobject = createObject;
  t.retainobject = retainObject;
  t.releaseobject = releaseObject;
  t.invoke = invoke;
  t.invokeDefault = invokeDefault;
  t.evaluate = evaluate;
  t.getproperty = getProperty;
  t.setproperty = setProperty;
  t.removeproperty = removeProperty;
  t.hasproperty = hasProperty;
  t.hasmethod = hasMethod;
  t.releasevariantvalue = releaseVariantValue;
  t.setexception = setException;
  t.enumerate = enumerate;
  t.pluginthreadasynccall = pluginThreadAsyncCall;
  t.construct = construct;
}

}  // namespace testbrowser
