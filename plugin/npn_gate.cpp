// Host-call wrappers: each passes its arguments to the copied host table and
// returns the host's answer. An entry the host did not provide is null; its
// wrapper then answers a failure instead of jumping through it.
#include "plugin/npn_gate.h"

#include <cstring>

NPNetscapeFuncs NPNFuncs;

namespace {

uint8_t hostMinorVersion() { return static_cast<uint8_t>(NPNFuncs.version & 0xff); }

// The host operations copied: every pointer slot from geturl to setexception.
constexpr size_t kFirstCopied = offsetof(NPNetscapeFuncs, geturl);
constexpr size_t kEndCopied = kHostFuncsMinimumSize;

}  // namespace

void copyHostFunctions(const NPNetscapeFuncs* hostFuncs) {
  std::memset(&NPNFuncs, 0, sizeof NPNFuncs);
  NPNFuncs.size = hostFuncs->size;
  NPNFuncs.version = hostFuncs->version;
  // Copy only what the host's size covers: a shorter table ends before the
  // slot, and reading on would read past the browser's memory.
  const size_t covered = hostFuncs->size < kEndCopied ? hostFuncs->size : kEndCopied;
  for (size_t offset = kFirstCopied; offset + sizeof(void*) <= covered; offset += sizeof(void*)) {
    std::memcpy(reinterpret_cast<char*>(&NPNFuncs) + offset,
                reinterpret_cast<const char*>(hostFuncs) + offset, sizeof(void*));
  }
  NPNFuncs.getJavaEnv = nullptr;
  NPNFuncs.getJavaPeer = nullptr;
  // Of the later entries only the asynchronous call, which delivers page
  // script's listener; the rest stay empty.
  constexpr size_t kAsyncCallEnd = offsetof(NPNetscapeFuncs, pluginthreadasynccall) + sizeof(void*);
  if (hostFuncs->size >= kAsyncCallEnd) NPNFuncs.pluginthreadasynccall = hostFuncs->pluginthreadasynccall;
}

void NPN_Version(int* plugin_major, int* plugin_minor, int* netscape_major, int* netscape_minor) {
  *plugin_major = NP_VERSION_MAJOR;
  *plugin_minor = NP_VERSION_MINOR;
  *netscape_major = NPNFuncs.version >> 8;
  *netscape_minor = NPNFuncs.version & 0xff;
}

NPError NPN_GetURLNotify(NPP instance, const char* url, const char* target, void* notifyData) {
  if (hostMinorVersion() < NPVERS_HAS_NOTIFICATION) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (!NPNFuncs.geturlnotify) return NPERR_INVALID_FUNCTABLE_ERROR;
  return NPNFuncs.geturlnotify(instance, url, target, notifyData);
}

NPError NPN_GetURL(NPP instance, const char* url, const char* target) {
  if (!NPNFuncs.geturl) return NPERR_INVALID_FUNCTABLE_ERROR;
  return NPNFuncs.geturl(instance, url, target);
}

NPError NPN_PostURLNotify(NPP instance, const char* url, const char* target, uint32_t len,
                          const char* buf, NPBool file, void* notifyData) {
  if (hostMinorVersion() < NPVERS_HAS_NOTIFICATION) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (!NPNFuncs.posturlnotify) return NPERR_INVALID_FUNCTABLE_ERROR;
  return NPNFuncs.posturlnotify(instance, url, target, len, buf, file, notifyData);
}

NPError NPN_PostURL(NPP instance, const char* url, const char* target, uint32_t len,
                    const char* buf, NPBool file) {
  if (!NPNFuncs.posturl) return NPERR_INVALID_FUNCTABLE_ERROR;
  return NPNFuncs.posturl(instance, url, target, len, buf, file);
}

NPError NPN_RequestRead(NPStream* stream, NPByteRange* rangeList) {
  if (!NPNFuncs.requestread) return NPERR_INVALID_FUNCTABLE_ERROR;
  return NPNFuncs.requestread(stream, rangeList);
}

NPError NPN_NewStream(NPP instance, NPMIMEType type, const char* target, NPStream** stream) {
  if (hostMinorVersion() < NPVERS_HAS_STREAMOUTPUT) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (!NPNFuncs.newstream) return NPERR_INVALID_FUNCTABLE_ERROR;
  return NPNFuncs.newstream(instance, type, target, stream);
}

int32_t NPN_Write(NPP instance, NPStream* stream, int32_t len, void* buffer) {
  if (hostMinorVersion() < NPVERS_HAS_STREAMOUTPUT) return -1;
  if (!NPNFuncs.write) return -1;
  return NPNFuncs.write(instance, stream, len, buffer);
}

NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  if (hostMinorVersion() < NPVERS_HAS_STREAMOUTPUT) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (!NPNFuncs.destroystream) return NPERR_INVALID_FUNCTABLE_ERROR;
  return NPNFuncs.destroystream(instance, stream, reason);
}

void NPN_Status(NPP instance, const char* message) {
  if (NPNFuncs.status) NPNFuncs.status(instance, message);
}

const char* NPN_UserAgent(NPP instance) {
  return NPNFuncs.uagent ? NPNFuncs.uagent(instance) : nullptr;
}

void* NPN_MemAlloc(uint32_t size) { return NPNFuncs.memalloc ? NPNFuncs.memalloc(size) : nullptr; }

void NPN_MemFree(void* ptr) {
  if (NPNFuncs.memfree) NPNFuncs.memfree(ptr);
}

uint32_t NPN_MemFlush(uint32_t size) { return NPNFuncs.memflush ? NPNFuncs.memflush(size) : 0; }

void NPN_ReloadPlugins(NPBool reloadPages) {
  if (NPNFuncs.reloadplugins) NPNFuncs.reloadplugins(reloadPages);
}

NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value) {
  if (!NPNFuncs.getvalue) return NPERR_INVALID_FUNCTABLE_ERROR;
  return NPNFuncs.getvalue(instance, variable, value);
}

NPError NPN_SetValue(NPP instance, NPPVariable variable, void* value) {
  if (!NPNFuncs.setvalue) return NPERR_INVALID_FUNCTABLE_ERROR;
  return NPNFuncs.setvalue(instance, variable, value);
}

void NPN_InvalidateRect(NPP instance, NPRect* invalidRect) {
  if (NPNFuncs.invalidaterect) NPNFuncs.invalidaterect(instance, invalidRect);
}

void NPN_InvalidateRegion(NPP instance, NPRegion invalidRegion) {
  if (NPNFuncs.invalidateregion) NPNFuncs.invalidateregion(instance, invalidRegion);
}

void NPN_ForceRedraw(NPP instance) {
  if (NPNFuncs.forceredraw) NPNFuncs.forceredraw(instance);
}

NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name) {
  return NPNFuncs.getstringidentifier ? NPNFuncs.getstringidentifier(name) : nullptr;
}

void NPN_GetStringIdentifiers(const NPUTF8** names, int32_t nameCount, NPIdentifier* identifiers) {
  if (NPNFuncs.getstringidentifiers) NPNFuncs.getstringidentifiers(names, nameCount, identifiers);
}

NPIdentifier NPN_GetIntIdentifier(int32_t intid) {
  return NPNFuncs.getintidentifier ? NPNFuncs.getintidentifier(intid) : nullptr;
}

bool NPN_IdentifierIsString(NPIdentifier identifier) {
  return NPNFuncs.identifierisstring && NPNFuncs.identifierisstring(identifier);
}

NPUTF8* NPN_UTF8FromIdentifier(NPIdentifier identifier) {
  return NPNFuncs.utf8fromidentifier ? NPNFuncs.utf8fromidentifier(identifier) : nullptr;
}

int32_t NPN_IntFromIdentifier(NPIdentifier identifier) {
  return NPNFuncs.intfromidentifier ? NPNFuncs.intfromidentifier(identifier) : 0;
}

NPObject* NPN_CreateObject(NPP npp, NPClass* aClass) {
  return NPNFuncs.createobject ? NPNFuncs.createobject(npp, aClass) : nullptr;
}

NPObject* NPN_RetainObject(NPObject* npobj) {
  return NPNFuncs.retainobject ? NPNFuncs.retainobject(npobj) : npobj;
}

void NPN_ReleaseObject(NPObject* npobj) {
  if (NPNFuncs.releaseobject) NPNFuncs.releaseobject(npobj);
}

bool NPN_Invoke(NPP npp, NPObject* npobj, NPIdentifier methodName, const NPVariant* args,
                uint32_t argCount, NPVariant* result) {
  return NPNFuncs.invoke && NPNFuncs.invoke(npp, npobj, methodName, args, argCount, result);
}

bool NPN_InvokeDefault(NPP npp, NPObject* npobj, const NPVariant* args, uint32_t argCount,
                       NPVariant* result) {
  return NPNFuncs.invokeDefault && NPNFuncs.invokeDefault(npp, npobj, args, argCount, result);
}

bool NPN_Evaluate(NPP npp, NPObject* npobj, NPString* script, NPVariant* result) {
  return NPNFuncs.evaluate && NPNFuncs.evaluate(npp, npobj, script, result);
}

bool NPN_GetProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName, NPVariant* result) {
  return NPNFuncs.getproperty && NPNFuncs.getproperty(npp, npobj, propertyName, result);
}

bool NPN_SetProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName, const NPVariant* value) {
  return NPNFuncs.setproperty && NPNFuncs.setproperty(npp, npobj, propertyName, value);
}

bool NPN_RemoveProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName) {
  return NPNFuncs.removeproperty && NPNFuncs.removeproperty(npp, npobj, propertyName);
}

bool NPN_HasProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName) {
  return NPNFuncs.hasproperty && NPNFuncs.hasproperty(npp, npobj, propertyName);
}

bool NPN_HasMethod(NPP npp, NPObject* npobj, NPIdentifier methodName) {
  return NPNFuncs.hasmethod && NPNFuncs.hasmethod(npp, npobj, methodName);
}

void NPN_ReleaseVariantValue(NPVariant* variant) {
  if (NPNFuncs.releasevariantvalue) NPNFuncs.releasevariantvalue(variant);
}

void NPN_PluginThreadAsyncCall(NPP instance, void (*func)(void*), void* userData) {
  if (hostMinorVersion() < NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL) return;
  if (NPNFuncs.pluginthreadasynccall) NPNFuncs.pluginthreadasynccall(instance, func, userData);
}

void NPN_SetException(NPObject* npobj, const NPUTF8* message) {
  if (NPNFuncs.setexception) NPNFuncs.setexception(npobj, message);
}
