#include "bench/relay/page_listener.h"

#include <chrono>
#include <utility>

#include "host/test_browser.h"

namespace {

struct Function : NPObject {
  std::function<void()> drain;
  size_t calls = 0;

  static NPObject* allocate(NPP, NPClass*) { return new Function(); }
  static void deallocate(NPObject* object) { delete static_cast<Function*>(object); }
  static bool invokeDefault(NPObject* object, const NPVariant*, uint32_t, NPVariant* result) {
    auto* self = static_cast<Function*>(object);
    ++self->calls;
    self->drain();
    VOID_TO_NPVARIANT(*result);
    return true;
  }
};

NPClass sFunctionClass = {NP_CLASS_STRUCT_VERSION,
                          &Function::allocate,
                          &Function::deallocate,
                          nullptr,
                          nullptr,
                          nullptr,
                          &Function::invokeDefault,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

}  // namespace

PageListener::PageListener(NPP npp, std::function<void()> drain)
    : m_object(testbrowser::Host::get().functions()->createobject(npp, &sFunctionClass)) {
  static_cast<Function*>(m_object)->drain = std::move(drain);
}

PageListener::~PageListener() { testbrowser::Host::get().functions()->releaseobject(m_object); }

size_t PageListener::calls() const { return static_cast<Function*>(m_object)->calls; }

size_t PageListener::deliver(int waitMs) {
  testbrowser::Host& host = testbrowser::Host::get();
  host.waitForAsyncCalls(std::chrono::milliseconds(waitMs));
  return host.runAsyncCalls();
}
