// The test browser's process-wide state behind the Host facade and the host
// functions (which are plain C function pointers without a context). Created
// on first use and never destroyed, so libraries and values that outlive a
// test's main still find it.
#pragma once

#include <npapi.h>
#include <npfunctions.h>
#include <npruntime.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/async_call_queue.h"
#include "host/fault_plan.h"
#include "host/identifier_table.h"
#include "host/memory_ledger.h"
#include "host/object_ledger.h"

namespace testbrowser {

class LocalStorageObject;
class Library;

// What the host knows of one instance; NPP_t::ndata points here.
struct InstanceRecord {
  Library* library = nullptr;
  bool windowless = false;
  bool transparent = false;
};

class HostState {
 public:
  static HostState& get();

  IdentifierTable identifiers;
  ObjectLedger objects;
  MemoryLedger memory;
  FaultPlan faults;

  NPNetscapeFuncs* table() { return &m_table; }

  // Object life, shared by the host functions and the test side. createObject
  // does no fault accounting; NPN_CreateObject adds it.
  NPObject* createObject(NPP npp, NPClass* cls, bool hostOwn);
  NPObject* retain(NPObject* object);
  void release(NPObject* object);
  void releaseVariant(NPVariant* variant);

  // The exception page script would see from the call in progress.
  void raise(const char* message);
  void clearException();
  bool exceptionPending() const;
  std::string exception() const;

  void addInstance(InstanceRecord* record);
  void removeInstance(InstanceRecord* record);
  InstanceRecord* instanceFor(NPP npp) const;  // null unless a live instance

  NPObject* window() const { return m_window; }
  LocalStorageObject* storage() const { return m_storage; }

  // NPN_PluginThreadAsyncCall: a call for an instance that is not alive is
  // dropped at once; one queued for an instance destroyed later is dropped
  // when it is destroyed.
  void queueAsyncCall(NPP npp, void (*function)(void*), void* userData);
  size_t runAsyncCalls();
  AsyncCallQueue& asyncCalls() { return m_asyncCalls; }

  // A C++ exception thrown by plug-in code reached the host.
  void noteEscapedException();
  size_t escapedExceptions() const;
  void clearErrors();

 private:
  HostState();
  void createPage();

  NPNetscapeFuncs m_table;
  NPObject* m_window = nullptr;
  LocalStorageObject* m_storage = nullptr;

  AsyncCallQueue m_asyncCalls;  // its own lock: any thread queues

  mutable std::mutex m_mutex;  // guards everything below
  bool m_exceptionPending = false;
  std::string m_exception;
  std::unordered_set<const void*> m_instances;
  size_t m_escapedExceptions = 0;
};

// Runs plug-in code: a C++ exception that escapes it is noted and turned
// into the fallback answer, as a browser cannot unwind through its C frames.
template <class Result, class Call>
Result callPlugin(Result fallback, Call call) {
  try {
    return call();
  } catch (...) {
    HostState::get().noteEscapedException();
    return fallback;
  }
}

}  // namespace testbrowser
