#include "bridge/script_host.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "plugin/npn_gate.h"

namespace {

// ---- identifiers: interned for the life of the process, compared by address.

struct Identifier {
  bool isString;
  std::string name;
  int32_t number;
};

std::map<std::string, std::unique_ptr<Identifier>>& stringIds() {
  static auto* ids = new std::map<std::string, std::unique_ptr<Identifier>>;
  return *ids;
}

std::map<int32_t, std::unique_ptr<Identifier>>& intIds() {
  static auto* ids = new std::map<int32_t, std::unique_ptr<Identifier>>;
  return *ids;
}

NPIdentifier getStringIdentifier(const NPUTF8* name) {
  if (name == nullptr) return nullptr;
  auto& slot = stringIds()[name];
  if (!slot) slot.reset(new Identifier{true, name, 0});
  return slot.get();
}

void getStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* ids) {
  for (int32_t i = 0; i < count; ++i) ids[i] = getStringIdentifier(names[i]);
}

NPIdentifier getIntIdentifier(int32_t number) {
  auto& slot = intIds()[number];
  if (!slot) slot.reset(new Identifier{false, std::string(), number});
  return slot.get();
}

bool identifierIsString(NPIdentifier id) {
  return id != nullptr && static_cast<Identifier*>(id)->isString;
}

NPUTF8* utf8FromIdentifier(NPIdentifier id) {
  if (!identifierIsString(id)) return nullptr;
  const std::string& name = static_cast<Identifier*>(id)->name;
  auto* copy = static_cast<NPUTF8*>(std::malloc(name.size() + 1));
  if (copy != nullptr) std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

int32_t intFromIdentifier(NPIdentifier id) {
  return id != nullptr && !identifierIsString(id) ? static_cast<Identifier*>(id)->number : 0;
}

// ---- memory

void* memAlloc(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void memFree(void* pointer) { std::free(pointer); }

// ---- objects

NPObject* createObject(NPP npp, NPClass* cls) {
  if (cls == nullptr) return nullptr;
  NPObject* object = cls->allocate != nullptr ? cls->allocate(npp, cls)
                                              : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
  if (object == nullptr) return nullptr;
  object->_class = cls;
  object->referenceCount = 1;
  return object;
}

NPObject* retainObject(NPObject* object) {
  if (object != nullptr) ++object->referenceCount;
  return object;
}

void releaseObject(NPObject* object) {
  if (object == nullptr || object->referenceCount == 0) return;
  if (--object->referenceCount > 0) return;
  if (object->_class->deallocate != nullptr) {
    object->_class->deallocate(object);
  } else {
    std::free(object);
  }
}

void releaseVariantValue(NPVariant* variant) {
  if (variant->type == NPVariantType_String) {
    std::free(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
  } else if (variant->type == NPVariantType_Object) {
    releaseObject(variant->value.objectValue);
  }
  VOID_TO_NPVARIANT(*variant);
}

bool invoke(NPP, NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count,
            NPVariant* result) {
  if (object == nullptr || object->_class->invoke == nullptr) return false;
  return object->_class->invoke(object, name, args, count, result);
}

bool invokeDefault(NPP, NPObject* object, const NPVariant* args, uint32_t count,
                   NPVariant* result) {
  if (object == nullptr || object->_class->invokeDefault == nullptr) return false;
  return object->_class->invokeDefault(object, args, count, result);
}

bool evaluate(NPP, NPObject*, NPString*, NPVariant*) { return false; }

bool getProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
  VOID_TO_NPVARIANT(*result);
  if (object == nullptr || object->_class->getProperty == nullptr) return false;
  return object->_class->getProperty(object, name, result);
}

bool setProperty(NPP, NPObject* object, NPIdentifier name, const NPVariant* value) {
  if (object == nullptr || object->_class->setProperty == nullptr) return false;
  return object->_class->setProperty(object, name, value);
}

bool removeProperty(NPP, NPObject* object, NPIdentifier name) {
  if (object == nullptr || object->_class->removeProperty == nullptr) return false;
  return object->_class->removeProperty(object, name);
}

bool hasProperty(NPP, NPObject* object, NPIdentifier name) {
  if (object == nullptr || object->_class->hasProperty == nullptr) return false;
  return object->_class->hasProperty(object, name);
}

bool hasMethod(NPP, NPObject* object, NPIdentifier name) {
  if (object == nullptr || object->_class->hasMethod == nullptr) return false;
  return object->_class->hasMethod(object, name);
}

// ---- exceptions: the last message raised, until taken.

bool gExceptionRaised = false;
std::string& exceptionMessage() {
  static auto* message = new std::string;
  return *message;
}

void setException(NPObject*, const NPUTF8* message) {
  gExceptionRaised = true;
  exceptionMessage() = message != nullptr ? message : "";
}

// ---- the window and its localStorage

std::map<std::string, std::string>& storageValues() {
  static auto* values = new std::map<std::string, std::string>;
  return *values;
}

NPObject* gStorage = nullptr;

bool stringResult(const std::string& text, NPVariant* result) {
  auto* copy = static_cast<NPUTF8*>(memAlloc(static_cast<uint32_t>(text.size())));
  if (copy == nullptr) return false;
  std::memcpy(copy, text.data(), text.size());
  STRINGN_TO_NPVARIANT(copy, static_cast<uint32_t>(text.size()), *result);
  return true;
}

bool storageHasProperty(NPObject*, NPIdentifier name) {
  return storageValues().count(ScriptHost::identifierName(name)) > 0;
}

// A missing key reads as undefined, as in a page's script.
bool storageGetProperty(NPObject*, NPIdentifier name, NPVariant* result) {
  auto it = storageValues().find(ScriptHost::identifierName(name));
  if (it == storageValues().end()) {
    VOID_TO_NPVARIANT(*result);
    return true;
  }
  return stringResult(it->second, result);
}

NPClass gStorageClass = {NP_CLASS_STRUCT_VERSION, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, storageHasProperty, storageGetProperty,
                         nullptr, nullptr, nullptr, nullptr};

bool windowHasProperty(NPObject*, NPIdentifier name) {
  return ScriptHost::identifierName(name) == "localStorage";
}

bool windowGetProperty(NPObject*, NPIdentifier name, NPVariant* result) {
  if (ScriptHost::identifierName(name) != "localStorage") {
    VOID_TO_NPVARIANT(*result);
    return true;
  }
  OBJECT_TO_NPVARIANT(retainObject(gStorage), *result);
  return true;
}

NPClass gWindowClass = {NP_CLASS_STRUCT_VERSION, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, windowHasProperty, windowGetProperty,
                        nullptr, nullptr, nullptr, nullptr};

NPObject* gWindow = nullptr;

NPError getValue(NPP, NPNVariable variable, void* value) {
  if (variable == NPNVWindowNPObject) {
    *static_cast<NPObject**>(value) = retainObject(gWindow);
    return NPERR_NO_ERROR;
  }
  return NPERR_GENERIC_ERROR;
}

NPError setValue(NPP, NPPVariable, void*) { return NPERR_NO_ERROR; }

}  // namespace

ScriptHost::ScriptHost() {
  NPNetscapeFuncs table;
  std::memset(&table, 0, sizeof table);
  table.size = sizeof table;
  table.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  table.memalloc = memAlloc;
  table.memfree = memFree;
  table.getvalue = getValue;
  table.setvalue = setValue;
  table.getstringidentifier = getStringIdentifier;
  table.getstringidentifiers = getStringIdentifiers;
  table.getintidentifier = getIntIdentifier;
  table.identifierisstring = identifierIsString;
  table.utf8fromidentifier = utf8FromIdentifier;
  table.intfromidentifier = intFromIdentifier;
  table.createobject = createObject;
  table.retainobject = retainObject;
  table.releaseobject = releaseObject;
  table.invoke = invoke;
  table.invokeDefault = invokeDefault;
  table.evaluate = evaluate;
  table.getproperty = getProperty;
  table.setproperty = setProperty;
  table.removeproperty = removeProperty;
  table.hasproperty = hasProperty;
  table.hasmethod = hasMethod;
  table.releasevariantvalue = releaseVariantValue;
  table.setexception = setException;
  copyHostFunctions(&table);

  gStorage = createObject(npp(), &gStorageClass);
  gWindow = createObject(npp(), &gWindowClass);
  m_window = gWindow;
}

ScriptHost::~ScriptHost() {
  releaseObject(gWindow);
  releaseObject(gStorage);
  gWindow = gStorage = nullptr;
  m_window = nullptr;
}

void ScriptHost::setStorage(std::map<std::string, std::string> values) {
  storageValues() = std::move(values);
}

bool ScriptHost::takeException(std::string* message) {
  if (!gExceptionRaised) return false;
  gExceptionRaised = false;
  *message = std::move(exceptionMessage());
  exceptionMessage().clear();
  return true;
}

std::string ScriptHost::identifierName(NPIdentifier id) {
  return identifierIsString(id) ? static_cast<Identifier*>(id)->name : std::string();
}
