// A tiny plug-in built only for the test browser's own tests: one object
// kind whose methods exercise the host calls a real plug-in makes. Variants,
// chosen at build time, bind the Unix way with or without registration
// strings, hand back a plug-in table too short to reach getvalue, or bind
// the macOS way. When KV_FIXTURE_JOURNAL names a file, every entry point
// appends its name there, so a test can check the binding sequence even
// after the library is unloaded.
#include <npapi.h>
#include <npfunctions.h>
#include <npruntime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

NPNetscapeFuncs* g_host = nullptr;

void journal(const char* entry) {
  const char* path = std::getenv("KV_FIXTURE_JOURNAL");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", entry);
    std::fclose(f);
  }
}

const char kMime[] = "application/x-kv-fixture:fix:Fixture Plugin";
const char kName[] = "Fixture";
const char kDescription[] = "Fixture Plugin for the test browser";

// Per-instance data, as a real plug-in keeps it.
struct FixtureInstance {
  NPObject* window = nullptr;
  NPError windowError = NPERR_NO_ERROR;
  NPObject* top = nullptr;
  bool sawNativeWindow = false;
  int setWindowCalls = 0;
};

struct FixtureObject : NPObject {
  NPP npp;
  int32_t count;
};

NPObject* allocate(NPP npp, NPClass*) {
  auto* o = new (std::nothrow) FixtureObject();
  if (o) {
    o->npp = npp;
    o->count = 0;
  }
  return o;
}

void deallocate(NPObject* o) { delete static_cast<FixtureObject*>(o); }

std::string name(NPIdentifier id) {
  NPUTF8* text = g_host->utf8fromidentifier(id);
  std::string s = text ? text : "";
  g_host->memfree(text);
  return s;
}

std::string text(const NPVariant& v) {
  if (v.type != NPVariantType_String) return std::string();
  return std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
}

bool fail(NPObject* self, const std::string& message) {
  g_host->setexception(self, message.c_str());
  return false;
}

bool copyString(NPObject* self, const std::string& s, NPVariant* result) {
  auto* chars = static_cast<char*>(g_host->memalloc(static_cast<uint32_t>(s.size() + 1)));
  if (!chars) return fail(self, "fixture: out of memory");
  std::memcpy(chars, s.data(), s.size());
  chars[s.size()] = '\0';
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = chars;
  result->value.stringValue.UTF8Length = static_cast<uint32_t>(s.size());
  return true;
}

const char* const kMethods[] = {"echo", "fail", "makeObject",    "window",   "read",
                                "has",  "call", "foreignString", "throwCpp", "raise"};

bool hasMethod(NPObject*, NPIdentifier id) {
  std::string n = name(id);
  for (const char* m : kMethods)
    if (n == m) return true;
  return false;
}

NPClass* fixtureClass();

bool invoke(NPObject* npobj, NPIdentifier id, const NPVariant* args, uint32_t argCount,
            NPVariant* result) {
  auto* self = static_cast<FixtureObject*>(npobj);
  std::string n = name(id);
  if (n == "echo") {
    if (argCount < 1) return fail(self, "echo: no argument");
    if (args[0].type == NPVariantType_String) return copyString(self, text(args[0]), result);
    *result = args[0];
    if (args[0].type == NPVariantType_Object) g_host->retainobject(args[0].value.objectValue);
    return true;
  }
  if (n == "fail") return fail(self, argCount ? text(args[0]) : "fail");
  // Raises and answers true, as a plug-in does for WebKit's sake.
  if (n == "raise") {
    fail(self, argCount ? text(args[0]) : "raise");
    result->type = NPVariantType_Void;
    return true;
  }
  if (n == "makeObject") {
    NPObject* o = g_host->createobject(self->npp, fixtureClass());
    if (!o) return fail(self, "makeObject: no object");
    result->type = NPVariantType_Object;
    result->value.objectValue = o;
    return true;
  }
  if (n == "window") {
    NPObject* window = nullptr;
    NPError e = g_host->getvalue(self->npp, NPNVWindowNPObject, &window);
    if (e != NPERR_NO_ERROR) {
      // Not std::to_string: its digit table is a unique symbol, which would
      // keep the library from ever being unloaded.
      char message[40];
      std::snprintf(message, sizeof message, "window: error %d", e);
      return fail(self, message);
    }
    result->type = NPVariantType_Object;
    result->value.objectValue = window;
    return true;
  }
  if (n == "read" || n == "has") {
    if (argCount < 2 || args[0].type != NPVariantType_Object)
      return fail(self, n + ": bad arguments");
    NPIdentifier property = g_host->getstringidentifier(text(args[1]).c_str());
    if (n == "has") {
      result->type = NPVariantType_Bool;
      result->value.boolValue = g_host->hasproperty(self->npp, args[0].value.objectValue, property);
      return true;
    }
    if (!g_host->getproperty(self->npp, args[0].value.objectValue, property, result))
      return fail(self, "read: failed");
    return true;
  }
  if (n == "call") {
    if (argCount < 2 || args[0].type != NPVariantType_Object)
      return fail(self, "call: bad arguments");
    NPIdentifier method = g_host->getstringidentifier(text(args[1]).c_str());
    if (!g_host->invoke(self->npp, args[0].value.objectValue, method, args + 2, argCount - 2,
                        result))
      return fail(self, "call: failed");
    return true;
  }
  if (n == "foreignString") {
    // A plug-in fault: a string result that is not host memory.
    static const char kStatic[] = "static";
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8Characters = kStatic;
    result->value.stringValue.UTF8Length = 6;
    return true;
  }
  if (n == "throwCpp") throw std::runtime_error("fixture");  // a plug-in fault
  return false;
}

bool hasProperty(NPObject*, NPIdentifier id) { return name(id) == "count"; }

bool getProperty(NPObject* npobj, NPIdentifier id, NPVariant* result) {
  if (name(id) != "count") return false;
  result->type = NPVariantType_Int32;
  result->value.intValue = static_cast<FixtureObject*>(npobj)->count;
  return true;
}

bool setProperty(NPObject* npobj, NPIdentifier id, const NPVariant* value) {
  if (name(id) != "count" || value->type != NPVariantType_Int32) return false;
  static_cast<FixtureObject*>(npobj)->count = value->value.intValue;
  return true;
}

bool construct(NPObject* npobj, const NPVariant*, uint32_t, NPVariant* result) {
  NPObject* o = g_host->createobject(static_cast<FixtureObject*>(npobj)->npp, fixtureClass());
  if (!o) return false;
  result->type = NPVariantType_Object;
  result->value.objectValue = o;
  return true;
}

NPClass* fixtureClass() {
  static NPClass cls = {NP_CLASS_STRUCT_VERSION,
                        allocate,
                        deallocate,
                        nullptr,
                        hasMethod,
                        invoke,
                        nullptr,
                        hasProperty,
                        getProperty,
                        setProperty,
                        nullptr,
                        nullptr,
                        construct};
  return &cls;
}

FixtureInstance* data(NPP instance) {
  return instance ? static_cast<FixtureInstance*>(instance->pdata) : nullptr;
}

NPError newInstance(NPMIMEType, NPP instance, uint16_t, int16_t, char**, char**, NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  auto* d = new FixtureInstance();
  instance->pdata = d;
  d->windowError = g_host->getvalue(instance, NPNVWindowNPObject, &d->window);
  if (d->windowError != NPERR_NO_ERROR) d->window = nullptr;
  g_host->setvalue(instance, NPPVpluginWindowBool, nullptr);
  return NPERR_NO_ERROR;
}

NPError destroy(NPP instance, NPSavedData**) {
  FixtureInstance* d = data(instance);
  if (!d) return NPERR_INVALID_INSTANCE_ERROR;
  if (d->top) g_host->releaseobject(d->top);
  if (d->window) g_host->releaseobject(d->window);
  delete d;
  instance->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError setWindow(NPP instance, NPWindow* window) {
  FixtureInstance* d = data(instance);
  if (!d || !window) return NPERR_GENERIC_ERROR;
  ++d->setWindowCalls;
  d->sawNativeWindow = window->window != nullptr;
  return NPERR_NO_ERROR;
}

NPError getValue(NPP instance, NPPVariable variable, void* value) {
  if (variable == NPPVpluginNameString || variable == NPPVpluginDescriptionString) {
#if defined(KV_FIXTURE_NAMELESS)
    // Registration strings only per instance, as the product's plug-ins do.
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
#endif
    *static_cast<const char**>(value) = variable == NPPVpluginNameString ? kName : kDescription;
    return NPERR_NO_ERROR;
  }
  FixtureInstance* d = data(instance);
  if (!d) return NPERR_INVALID_INSTANCE_ERROR;
  if (variable != NPPVpluginScriptableNPObject) return NPERR_GENERIC_ERROR;
  if (!d->top) d->top = g_host->createobject(instance, fixtureClass());
  if (d->top) g_host->retainobject(d->top);
  *static_cast<NPObject**>(value) = d->top;
  return NPERR_NO_ERROR;
}

void fill(NPPluginFuncs* funcs) {
  funcs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  funcs->newp = newInstance;
  funcs->destroy = destroy;
  funcs->setwindow = setWindow;
  funcs->getvalue = getValue;
#if defined(KV_FIXTURE_SHORT_TABLE)
  // Claims a table that ends just before getvalue.
  funcs->size = offsetof(NPPluginFuncs, getvalue);
#endif
}

}  // namespace

FIXTURE_EXPORT const char* NP_GetMIMEDescription() {
  journal("NP_GetMIMEDescription");
  return kMime;
}

FIXTURE_EXPORT NPError NP_GetValue(void* future, NPPVariable variable, void* value) {
  journal("NP_GetValue");
  return getValue(static_cast<NPP>(future), variable, value);
}

#if defined(KV_FIXTURE_MACOS)
FIXTURE_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
  journal("NP_GetEntryPoints");
  if (!funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
  fill(funcs);
  return NPERR_NO_ERROR;
}

// The headers declare the Unix two-table NP_Initialize on this platform, so
// the macOS one-table form takes the symbol name through an assembler label.
FIXTURE_EXPORT NPError
fixture_initialize_host_table(NPNetscapeFuncs* host) __asm__("NP_Initialize");
FIXTURE_EXPORT NPError fixture_initialize_host_table(NPNetscapeFuncs* host) {
  journal("NP_Initialize");
  g_host = host;
  return host ? NPERR_NO_ERROR : NPERR_INVALID_FUNCTABLE_ERROR;
}
#else
FIXTURE_EXPORT NPError NP_Initialize(NPNetscapeFuncs* host, NPPluginFuncs* funcs) {
  journal("NP_Initialize");
  if (!host || !funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
  g_host = host;
  fill(funcs);
  return NPERR_NO_ERROR;
}
#endif

FIXTURE_EXPORT NPError NP_Shutdown() {
  journal("NP_Shutdown");
  return NPERR_NO_ERROR;
}

// For tests: what the instance saw, read through the instance's NPP.
FIXTURE_EXPORT int fixture_set_window_calls(NPP instance) {
  FixtureInstance* d = data(instance);
  return d ? d->setWindowCalls : -1;
}

FIXTURE_EXPORT bool fixture_saw_native_window(NPP instance) {
  FixtureInstance* d = data(instance);
  return d && d->sawNativeWindow;
}

FIXTURE_EXPORT NPError fixture_window_error(NPP instance) {
  FixtureInstance* d = data(instance);
  return d ? d->windowError : NPERR_INVALID_INSTANCE_ERROR;
}
