#include "host/host_state.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/host_functions.h"
#include "host/local_storage_object.h"
#include "host/window_object.h"

namespace testbrowser {

namespace {
// Set before the page objects are made, whose constructors already need the state.
std::atomic<HostState*> g_state{nullptr};
}  // namespace

HostState& HostState::get() {
  if (HostState* s = g_state.load(std::memory_order_acquire)) return *s;
  // Never destroyed: plug-ins may still be unloaded by static destructors.
  static HostState* state = [] {
    auto* s = new HostState();
    g_state.store(s, std::memory_order_release);
    s->createPage();
    return s;
  }();
  return *state;
}

HostState::HostState() {
  std::memset(&m_table, 0, sizeof m_table);
  m_table.size = sizeof(NPNetscapeFuncs);
  m_table.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  fillBrowserFunctions(m_table);
  fillRuntimeFunctions(m_table);
}

void HostState::createPage() {
  NPObject* storage = createObject(nullptr, hostClass<LocalStorageObject>(), true);
  NPObject* window = createObject(nullptr, hostClass<WindowObject>(), true);
  m_storage = static_cast<LocalStorageObject*>(storage);
  m_window = window;
  // The window keeps the storage's one (host's) reference.
  static_cast<WindowObject*>(window)->setStorage(storage);
}

NPObject* HostState::createObject(NPP npp, NPClass* cls, bool hostOwn) {
  if (!cls) return nullptr;
  NPObject* object = nullptr;
  if (cls->allocate) {
    object = callPlugin<NPObject*>(nullptr, [&] { return cls->allocate(npp, cls); });
  } else {
    object = static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
  }
  if (!object) return nullptr;
  object->_class = cls;
  object->referenceCount = 1;
  objects.add(object, hostOwn);
  return object;
}

NPObject* HostState::retain(NPObject* object) {
  if (object) objects.retain(object);
  return object;
}

void HostState::release(NPObject* object) {
  if (!object || !objects.release(object)) return;
  NPClass* cls = object->_class;
  if (cls && cls->deallocate) {
    callPlugin<bool>(false, [&] {
      cls->deallocate(object);
      return true;
    });
  } else {
    std::free(object);
  }
}

void HostState::releaseVariant(NPVariant* variant) {
  if (!variant) return;
  if (variant->type == NPVariantType_String) {
    void* chars = const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters);
    if (chars) memory.release(chars);
  } else if (variant->type == NPVariantType_Object) {
    release(variant->value.objectValue);
  }
  variant->type = NPVariantType_Void;
  variant->value.objectValue = nullptr;
}

void HostState::raise(const char* message) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_exceptionPending = true;
  m_exception = message;
}

void HostState::clearException() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_exceptionPending = false;
  m_exception.clear();
}

bool HostState::exceptionPending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_exceptionPending;
}

std::string HostState::exception() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_exception;
}

void HostState::addInstance(InstanceRecord* record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_instances.insert(record);
}

void HostState::removeInstance(InstanceRecord* record) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_instances.erase(record);
  }
  m_asyncCalls.dropInstance(record);
}

InstanceRecord* HostState::instanceFor(NPP npp) const {
  if (!npp) return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_instances.count(npp->ndata) ? static_cast<InstanceRecord*>(npp->ndata) : nullptr;
}

void HostState::queueAsyncCall(NPP npp, void (*function)(void*), void* userData) {
  // Checked and queued under the instance lock, so that a destruction either
  // comes first (the call is never queued) or drops the queued call.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!npp || m_instances.count(npp->ndata) == 0) return;
  m_asyncCalls.queue(npp->ndata, function, userData);
}

size_t HostState::runAsyncCalls() {
  return m_asyncCalls.runQueued([](AsyncCallQueue::Function function, void* userData) {
    callPlugin<bool>(false, [&] {
      function(userData);
      return true;
    });
  });
}

void HostState::noteEscapedException() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_escapedExceptions;
}

size_t HostState::escapedExceptions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_escapedExceptions;
}

void HostState::clearErrors() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_escapedExceptions = 0;
  }
  objects.clearErrors();
  memory.clearErrors();
}

}  // namespace testbrowser
