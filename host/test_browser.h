// The test browser: loads a plug-in library exactly as a browser of the
// platform does, offers the complete host function table, and drives the
// plug-in's script objects as page script would. One Host per process (the
// host functions are plain C function pointers without a context).
//
// Typical use in a test:
//   auto lib = testbrowser::Library::load(KV_KVSCRIPT_PATH, &error);
//   testbrowser::Instance inst(*lib, "application/x-korvel-si-plugin");
//   inst.setWindow(true);
//   NPObject* top = inst.scriptable();            // borrowed, the Instance owns it
//   auto r = testbrowser::invoke(top, "initServer", {testbrowser::Value(4711)});
//   EXPECT_TRUE(r.ok) << r.exception;
//   ... inst and lib go out of scope: NPP_Destroy, NP_Shutdown, dlclose
//   EXPECT_TRUE(testbrowser::Host::get().ledger().clean()) << ledger report;
#pragma once

#include <npapi.h>
#include <npfunctions.h>
#include <npruntime.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testbrowser {

struct InstanceRecord;

// A script value owned by the test (RAII over NPVariant: strings are host
// memory, objects hold one reference, both released on destruction).
class Value {
 public:
  Value();  // void
  static Value null();
  Value(bool b);
  Value(int32_t i);
  Value(double d);
  Value(const char* s);                    // string copied into host memory (null: Null)
  Value(const std::string& s);             // may hold zero bytes
  static Value object(NPObject* o);        // takes a new reference (retains)
  static Value adopt(const NPVariant& v);  // takes ownership of v's contents
  static Value copy(const NPVariant& v);   // a copy of v (v stays the caller's)
  Value(const Value& other);               // deep copy / retain
  Value& operator=(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value();

  NPVariantType type() const;
  bool isVoid() const;
  bool isNull() const;
  bool isBool() const;
  bool isInt() const;
  bool isDouble() const;
  bool isString() const;
  bool isObject() const;
  bool asBool() const;
  int32_t asInt() const;
  double asDouble() const;
  std::string asString() const;  // the variant's UTF8Length bytes
  NPObject* asObject() const;    // borrowed
  const NPVariant& variant() const;
  // Hands the contents over (to a result the receiver will release) and
  // leaves this value void.
  NPVariant release();

 private:
  NPVariant m_v;
};

// The outcome of one script call, as page script sees it.
struct CallResult {
  bool ok = false;        // the plug-in's answer
  Value value;            // the result (void unless ok)
  bool threw = false;     // NPN_SetException was called during the call
  std::string exception;  // its message
  bool missing = false;   // HasMethod/HasProperty said no (or no such entry): not called
  // The operation did what was asked: true, and nothing raised. A plug-in
  // that raises an exception answers true with void, so `ok` alone is not
  // success.
  bool succeeded() const { return ok && !threw; }
};

// Page script's view of an object: HasMethod then Invoke; HasProperty then
// GetProperty (a false HasProperty gives ok=true and void, as script reads
// undefined); Construct for `new`.
CallResult invoke(NPObject* object, const std::string& method, const std::vector<Value>& args = {});
CallResult invokeDefault(NPObject* object, const std::vector<Value>& args = {});
CallResult getProperty(NPObject* object, const std::string& name);
CallResult setProperty(NPObject* object, const std::string& name, const Value& value);
CallResult construct(NPObject* object, const std::vector<Value>& args = {});
bool hasMethod(NPObject* object, const std::string& name);
bool hasProperty(NPObject* object, const std::string& name);

enum class Fault { CreateObject, MemAlloc, WindowObject };

// What is still alive. Tests fail when a run leaves anything behind.
struct LeakReport {
  size_t liveObjects = 0;  // NPObjects created and not deallocated (host's own excluded)
  size_t liveBlocks = 0;   // NPN_MemAlloc blocks not freed
  size_t liveBytes = 0;
  size_t leakedReferences = 0;       // references beyond the host's own on window/localStorage
  size_t badReferenceCalls = 0;      // retain/release of unknown or dead objects, over-release
  size_t foreignFrees = 0;           // NPN_MemFree of memory the host never handed out
  size_t escapedExceptions = 0;      // C++ exceptions that plug-in code let reach the host
  std::vector<std::string> details;  // one line per live object and block
  std::string describe() const;
  bool clean() const {
    return liveObjects == 0 && liveBlocks == 0 && leakedReferences == 0 && badReferenceCalls == 0 &&
           foreignFrees == 0 && escapedExceptions == 0;
  }
};

class Host {
 public:
  static Host& get();

  // The complete host table (every published entry), version 0.29.
  NPNetscapeFuncs* functions();

  // Fault injection: the n-th call (1-based, counted from now) of that kind
  // fails (NPN_CreateObject returns null, NPN_MemAlloc returns null,
  // NPN_GetValue(NPNVWindowNPObject) answers NPERR_GENERIC_ERROR). 0 disarms.
  void failAt(Fault kind, int nth);
  void clearFaults();
  // Calls of that kind made by plug-ins so far (armed or not).
  uint64_t callCount(Fault kind) const;

  // The page's window object, with a localStorage object whose getItem(key)
  // answers the stored string or null; also readable as properties.
  void setLocalStorage(const std::string& key, const std::string& value);
  void clearLocalStorage();
  // The page's window object (borrowed; the host keeps it for ever).
  NPObject* window() const;

  // A plain page-script object with the given properties (string, bool,
  // number, object values). New reference, owned by the caller.
  NPObject* createPageObject(const std::map<std::string, Value>& properties);

  // Reference count bookkeeping of any object the host saw.
  uint32_t referenceCount(NPObject* object) const;
  LeakReport ledger() const;
  // Forgets the fault counters of the ledger (bad reference calls, foreign
  // frees, escaped exceptions), for tests that provoke them on purpose.
  void clearLedgerErrors();

  // NPN_PluginThreadAsyncCall: any thread queues; the page thread runs the
  // calls here, between script calls. Calls queued while they run wait for
  // the next run; calls for an instance destroyed before they ran are
  // dropped. Answers how many ran.
  size_t runAsyncCalls();
  size_t pendingAsyncCalls() const;
  // Sleeps until a call is queued (true) or the time is up (false).
  bool waitForAsyncCalls(std::chrono::milliseconds timeout);
  // Called on the queueing thread whenever a call lands in an empty queue,
  // for an event loop that sleeps on something else (kvhost's poll). Must
  // not block. An empty function removes it.
  void setAsyncCallWaker(std::function<void()> waker);

  // Last exception raised through NPN_SetException since the last call of
  // invoke()/getProperty()/...; cleared at the start of each such call.
  bool exceptionPending() const;
  std::string lastException() const;
  void clearException();
};

// A plug-in library loaded by path. Linux: dlopen, NP_GetMIMEDescription,
// NP_GetValue for name and description, NP_Initialize with both tables.
// macOS convention (kvfiles_macos): NP_GetEntryPoints, then NP_Initialize
// with the host table (and, off Apple, a null plug-in table). The destructor calls NP_Shutdown and unloads.
class Library {
 public:
  enum class Convention { Linux, MacOS, Auto };
  static std::unique_ptr<Library> load(const std::string& path, std::string* error,
                                       Convention convention = Convention::Auto);
  ~Library();
  const std::string& path() const;
  std::string mimeDescription() const;  // as NP_GetMIMEDescription gives it
  std::string name() const;             // NPPVpluginNameString
  std::string description() const;      // NPPVpluginDescriptionString
  const NPPluginFuncs& pluginFuncs() const;
  void* symbol(const char* name) const;  // dlsym, for tests of the entry points
  Convention convention() const;         // Linux or MacOS, as used
  // The plug-in table as the plug-in filled it; pluginFuncs() holds only the
  // entries its size field covers, as a browser that honours the size sees it.
  const NPPluginFuncs& rawPluginFuncs() const;

  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

 private:
  Library() = default;
  bool bind(std::string* error);

  std::string m_path;
  void* m_handle = nullptr;
  const void* m_module = nullptr;
  Convention m_convention = Convention::Linux;
  std::string m_mime;
  std::string m_name;
  std::string m_description;
  NPPluginFuncs m_raw{};
  NPPluginFuncs m_funcs{};
};

// One embedded object of the library's MIME type: NPP_New in the
// constructor; NPP_Destroy, then release of what it holds, in the destructor.
class Instance {
 public:
  Instance(Library& library, const std::string& mimeType);
  ~Instance();
  NPError newError() const;  // NPP_New's answer
  NPP npp();
  NPError setWindow(bool withNativeHandle);
  // NPP_GetValue(NPPVpluginScriptableNPObject); the Instance keeps the
  // reference and releases it when it is destroyed. Null on failure.
  NPObject* scriptable();
  // Recorded from the plug-in's NPN_SetValue(NPPVpluginWindowBool, false).
  bool windowless() const;
  // NPP_GetValue for a string variable (name, description); empty on failure.
  std::string stringValue(NPPVariable variable, NPError* error = nullptr);

  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

 private:
  Library& m_library;
  std::string m_mimeType;
  NPP_t m_npp{};
  std::unique_ptr<InstanceRecord> m_record;
  NPWindow m_window{};
  NPError m_newError = NPERR_GENERIC_ERROR;
  NPObject* m_scriptable = nullptr;
};

}  // namespace testbrowser
