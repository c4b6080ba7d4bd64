#include "plugin/kvfiles/scriptable_plugin_object.h"

#include <iterator>

#include "fileio/korvel_fileio_methods.h"
#include "plugin/cplugin.h"

namespace {

// The identifiers are fetched in this order: openNode, readTextFile,
// writeTextFile, appendTextFile, getNodesInDir, getDefaultDir, makeDirectory.
constexpr size_t kFetchOrder[] = {0, 1, 3, 4, 2, 5, 6};

static_assert(kKorvelFileIOMethodCount == ScriptablePluginObject::kMethodCount, "method table");
static_assert(std::size(kFetchOrder) == kKorvelFileIOMethodCount, "fetch order");

}  // namespace

ScriptablePluginObject::ScriptablePluginObject(NPP npp) : ScriptablePluginObjectBase(npp) {
  // The facade sees this instance's own window object.
  m_fileIO.m_npp = npp;
  m_fileIO.m_windowObject = CPlugin::windowObjectOf(npp);
  for (size_t i : kFetchOrder) {
    m_methodIds[i] = NPN_GetStringIdentifier(kKorvelFileIOMethods[i].name);
  }
}

bool ScriptablePluginObject::HasMethod(NPIdentifier name) {
  for (NPIdentifier id : m_methodIds) {
    if (name == id) return true;
  }
  return false;
}

bool ScriptablePluginObject::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                    NPVariant* result) {
  for (size_t i = 0; i < kMethodCount; ++i) {
    if (name == m_methodIds[i]) {
      return (m_fileIO.*kKorvelFileIOMethods[i].handler)(args, argCount, result);
    }
  }
  return false;
}

bool ScriptablePluginObject::GetProperty(NPIdentifier, NPVariant* result) {
  VOID_TO_NPVARIANT(*result);
  return true;
}

NPObject* AllocateScriptablePluginObject(NPP npp, NPClass*) {
  try {
    return new ScriptablePluginObject(npp);
  } catch (...) {
    return nullptr;
  }
}

KV_DEFINE_NPCLASS(ScriptablePluginObject);
