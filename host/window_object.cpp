#include "host/window_object.h"

#include "host/host_state.h"

namespace testbrowser {

WindowObject::WindowObject()
    : m_localStorage(HostState::get().identifiers.forString("localStorage")) {}

WindowObject::~WindowObject() { HostState::get().release(m_storage); }

void WindowObject::setStorage(NPObject* storage) { m_storage = storage; }

bool WindowObject::hasProperty(NPIdentifier name) { return name == m_localStorage; }

bool WindowObject::getProperty(NPIdentifier name, NPVariant* result) {
  if (name == m_localStorage && m_storage) {
    result->type = NPVariantType_Object;
    result->value.objectValue = HostState::get().retain(m_storage);
    return true;
  }
  // Script reads an unknown property of window as undefined.
  result->type = NPVariantType_Void;
  result->value.objectValue = nullptr;
  return true;
}

}  // namespace testbrowser
