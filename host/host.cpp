// The Host facade over the process-wide state.
#include <string>
#include <utility>

#include "host/host_state.h"
#include "host/local_storage_object.h"
#include "host/page_object.h"
#include "host/test_browser.h"

namespace testbrowser {

Host& Host::get() {
  static Host host;
  HostState::get();  // the page exists before anyone asks for it
  return host;
}

NPNetscapeFuncs* Host::functions() { return HostState::get().table(); }

void Host::failAt(Fault kind, int nth) { HostState::get().faults.arm(kind, nth); }

void Host::clearFaults() { HostState::get().faults.clear(); }

uint64_t Host::callCount(Fault kind) const { return HostState::get().faults.calls(kind); }

void Host::setLocalStorage(const std::string& key, const std::string& value) {
  HostState::get().storage()->set(key, value);
}

void Host::clearLocalStorage() { HostState::get().storage()->clear(); }

NPObject* Host::window() const { return HostState::get().window(); }

NPObject* Host::createPageObject(const std::map<std::string, Value>& properties) {
  HostState& state = HostState::get();
  // Page objects are the test's, so they count in the ledger.
  NPObject* object = state.createObject(nullptr, hostClass<PageObject>(), false);
  if (!object) return nullptr;
  auto* page = static_cast<PageObject*>(object);
  for (const auto& [name, value] : properties)
    page->set(state.identifiers.forString(name.c_str()), value);
  return object;
}

uint32_t Host::referenceCount(NPObject* object) const {
  return HostState::get().objects.referenceCount(object);
}

LeakReport Host::ledger() const {
  HostState& state = HostState::get();
  ObjectLedger::Snapshot objects = state.objects.snapshot();
  MemoryLedger::Snapshot memory = state.memory.snapshot();
  LeakReport r;
  r.liveObjects = objects.liveObjects;
  r.leakedReferences = objects.leakedReferences;
  r.badReferenceCalls = objects.badReferenceCalls;
  r.liveBlocks = memory.liveBlocks;
  r.liveBytes = memory.liveBytes;
  r.foreignFrees = memory.foreignFrees;
  r.escapedExceptions = state.escapedExceptions();
  r.details = objects.details;
  r.details.insert(r.details.end(), memory.details.begin(), memory.details.end());
  return r;
}

void Host::clearLedgerErrors() { HostState::get().clearErrors(); }

size_t Host::runAsyncCalls() { return HostState::get().runAsyncCalls(); }

size_t Host::pendingAsyncCalls() const { return HostState::get().asyncCalls().pending(); }

bool Host::waitForAsyncCalls(std::chrono::milliseconds timeout) {
  return HostState::get().asyncCalls().wait(timeout);
}

void Host::setAsyncCallWaker(std::function<void()> waker) {
  HostState::get().asyncCalls().setWaker(std::move(waker));
}

bool Host::exceptionPending() const { return HostState::get().exceptionPending(); }

std::string Host::lastException() const { return HostState::get().exception(); }

void Host::clearException() { HostState::get().clearException(); }

}  // namespace testbrowser
