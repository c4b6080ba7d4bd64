#include "plugin/kvscript/scriptable_plugin_object.h"

#include <iterator>

#include "plugin/cplugin.h"

namespace {

using MethodHandler = bool (KorvelSI::*)(const NPVariant*, uint32_t, NPVariant*);
using PropertyHandler = bool (KorvelSI::*)(NPVariant*);

struct MethodEntry {
  const char* name;
  MethodHandler handler;
};

struct PropertyEntry {
  const char* name;
  PropertyHandler handler;
};

// In the order Invoke tests them; their identifiers are fetched in this
// order too. setCommandListener comes last, after the four of old.
constexpr MethodEntry kMethods[] = {
    {"initServer", &KorvelSI::initServer},
    {"stopServer", &KorvelSI::stopServer},
    {"queryForCommands", &KorvelSI::queryForCommands},
    {"setCommandResult", &KorvelSI::setCommandResult},
    {"setCommandListener", &KorvelSI::setCommandListener},
};

// In the order GetProperty tests them.
constexpr PropertyEntry kProperties[] = {
    {"errorDescription", &KorvelSI::getErrorDescription},
    {"errorCode", &KorvelSI::getErrorCode},
    {"browserProcessId", &KorvelSI::getBrowserProcessId},
};

// The property identifiers are fetched after the methods' in this order:
// errorCode, errorDescription, browserProcessId.
constexpr size_t kPropertyFetchOrder[] = {1, 0, 2};

static_assert(std::size(kMethods) == ScriptablePluginObject::kMethodCount, "method table");
static_assert(std::size(kProperties) == ScriptablePluginObject::kPropertyCount, "property table");
static_assert(std::size(kPropertyFetchOrder) == std::size(kProperties), "fetch order");

}  // namespace

ScriptablePluginObject::ScriptablePluginObject(NPP npp) : ScriptablePluginObjectBase(npp) {
  for (size_t i = 0; i < kMethodCount; ++i) {
    m_methodIds[i] = NPN_GetStringIdentifier(kMethods[i].name);
  }
  for (size_t i : kPropertyFetchOrder) {
    m_propertyIds[i] = NPN_GetStringIdentifier(kProperties[i].name);
  }
  // The facade sees this instance's own window object.
  m_si = std::make_unique<KorvelSI>(npp, CPlugin::windowObjectOf(npp));
}

// The facade stops any running server as it ends.
ScriptablePluginObject::~ScriptablePluginObject() = default;

bool ScriptablePluginObject::HasMethod(NPIdentifier name) {
  for (NPIdentifier id : m_methodIds) {
    if (name == id) return true;
  }
  return false;
}

bool ScriptablePluginObject::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                    NPVariant* result) {
  for (size_t i = 0; i < kMethodCount; ++i) {
    if (name == m_methodIds[i]) return (m_si.get()->*kMethods[i].handler)(args, argCount, result);
  }
  // An unknown name: the browser reports its own error.
  return false;
}

bool ScriptablePluginObject::HasProperty(NPIdentifier name) {
  for (NPIdentifier id : m_propertyIds) {
    if (name == id) return true;
  }
  return false;
}

bool ScriptablePluginObject::GetProperty(NPIdentifier name, NPVariant* result) {
  for (size_t i = 0; i < kPropertyCount; ++i) {
    if (name == m_propertyIds[i]) return (m_si.get()->*kProperties[i].handler)(result);
  }
  VOID_TO_NPVARIANT(*result);
  return true;
}

NPObject* AllocateScriptablePluginObject(NPP npp, NPClass*) {
  try {
    return new ScriptablePluginObject(npp);
  } catch (...) {
    // A null answer makes NPN_CreateObject fail; the next request retries.
    return nullptr;
  }
}

KV_DEFINE_NPCLASS(ScriptablePluginObject);
