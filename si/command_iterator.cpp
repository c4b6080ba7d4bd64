#include "si/command_iterator.h"

#include <new>
#include <string>
#include <utility>

#include "plugin/log.h"
#include "si/command.h"

CommandIterator::CommandIterator(NPP npp)
    : ScriptablePluginObjectBase(npp), m_nextIdentifier(NPN_GetStringIdentifier("next")) {}

void CommandIterator::init(RequestList commands) {
  m_commands = std::move(commands);
  m_position = 0;
}

bool CommandIterator::HasMethod(NPIdentifier name) { return name == m_nextIdentifier; }

bool CommandIterator::Invoke(NPIdentifier name, const NPVariant*, uint32_t, NPVariant* result) {
  if (name != m_nextIdentifier) return false;
  if (m_position >= m_commands.size()) {
    VOID_TO_NPVARIANT(*result);
    return true;
  }
  const auto& entry = m_commands[m_position];
  std::string request = entry.second;  // copied before the object exists: nothing can leak it
  NPObject* object = NPN_CreateObject(m_npp, &sCommand_NPClass);
  if (object == nullptr) {
    // The entry stays: the next call hands it out, so no client waits for a
    // request page script never saw.
    __exc(m_npp, "CommandIterator:: Can not create command object");
    return false;
  }
  // Page script sees the id's 32 bits as an int32.
  static_cast<Command*>(object)->init(static_cast<int32_t>(entry.first), std::move(request));
  ++m_position;
  OBJECT_TO_NPVARIANT(object, *result);
  return true;
}

bool CommandIterator::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) { return false; }

bool CommandIterator::HasProperty(NPIdentifier) { return false; }

bool CommandIterator::GetProperty(NPIdentifier, NPVariant* result) {
  VOID_TO_NPVARIANT(*result);
  return true;
}

NPObject* AllocateCommandIterator(NPP npp, NPClass*) {
  return new (std::nothrow) CommandIterator(npp);
}

KV_DEFINE_NPCLASS(CommandIterator);
