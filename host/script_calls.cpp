// Page script's side of the object protocol: each call asks first (HasMethod,
// HasProperty), then acts, as a script engine does, and captures the
// exception the plug-in raised meanwhile.
#include <vector>

#include "host/host_state.h"
#include "host/test_browser.h"

namespace testbrowser {

namespace {

// The object must be one the host knows alive; calling into a dead one would
// only crash the test run.
NPClass* liveClass(NPObject* object) {
  if (!object || !HostState::get().objects.isLive(object)) return nullptr;
  return object->_class;
}

std::vector<NPVariant> variants(const std::vector<Value>& args) {
  std::vector<NPVariant> out;
  out.reserve(args.size());
  for (const Value& a : args) out.push_back(a.variant());
  return out;
}

void captureException(CallResult& r) {
  HostState& host = HostState::get();
  r.threw = host.exceptionPending();
  r.exception = host.exception();
}

// Runs one call whose answer and result follow the NPAPI convention: on
// true the result belongs to the caller; on false it is not looked at (a
// browser leaves it alone, so whatever the plug-in put there leaks visibly).
template <class Call>
CallResult run(Call call) {
  CallResult r;
  NPVariant out;
  out.type = NPVariantType_Void;
  out.value.objectValue = nullptr;
  r.ok = callPlugin<bool>(false, [&] { return call(&out); });
  if (r.ok) r.value = Value::adopt(out);
  captureException(r);
  return r;
}

CallResult missing() {
  CallResult r;
  r.missing = true;
  captureException(r);
  return r;
}

}  // namespace

bool hasMethod(NPObject* object, const std::string& name) {
  NPClass* cls = liveClass(object);
  if (!cls || !cls->hasMethod) return false;
  NPIdentifier id = HostState::get().identifiers.forString(name.c_str());
  return callPlugin<bool>(false, [&] { return cls->hasMethod(object, id); });
}

bool hasProperty(NPObject* object, const std::string& name) {
  NPClass* cls = liveClass(object);
  if (!cls || !cls->hasProperty) return false;
  NPIdentifier id = HostState::get().identifiers.forString(name.c_str());
  return callPlugin<bool>(false, [&] { return cls->hasProperty(object, id); });
}

CallResult invoke(NPObject* object, const std::string& method, const std::vector<Value>& args) {
  HostState::get().clearException();
  NPClass* cls = liveClass(object);
  if (!hasMethod(object, method) || !cls->invoke) return missing();
  NPIdentifier id = HostState::get().identifiers.forString(method.c_str());
  std::vector<NPVariant> argv = variants(args);
  return run([&](NPVariant* out) {
    return cls->invoke(object, id, argv.data(), static_cast<uint32_t>(argv.size()), out);
  });
}

CallResult invokeDefault(NPObject* object, const std::vector<Value>& args) {
  HostState::get().clearException();
  NPClass* cls = liveClass(object);
  if (!cls || !cls->invokeDefault) return missing();
  std::vector<NPVariant> argv = variants(args);
  return run([&](NPVariant* out) {
    return cls->invokeDefault(object, argv.data(), static_cast<uint32_t>(argv.size()), out);
  });
}

CallResult getProperty(NPObject* object, const std::string& name) {
  HostState::get().clearException();
  NPClass* cls = liveClass(object);
  if (!cls) return missing();
  if (!hasProperty(object, name) || !cls->getProperty) {
    // Script reads a property the object does not have as undefined.
    CallResult r = missing();
    r.ok = true;
    return r;
  }
  NPIdentifier id = HostState::get().identifiers.forString(name.c_str());
  return run([&](NPVariant* out) { return cls->getProperty(object, id, out); });
}

CallResult setProperty(NPObject* object, const std::string& name, const Value& value) {
  HostState::get().clearException();
  NPClass* cls = liveClass(object);
  if (!hasProperty(object, name) || !cls->setProperty) return missing();
  NPIdentifier id = HostState::get().identifiers.forString(name.c_str());
  CallResult r;
  r.ok = callPlugin<bool>(false, [&] { return cls->setProperty(object, id, &value.variant()); });
  captureException(r);
  return r;
}

CallResult construct(NPObject* object, const std::vector<Value>& args) {
  HostState::get().clearException();
  NPClass* cls = liveClass(object);
  if (!cls || cls->structVersion < NP_CLASS_STRUCT_VERSION_CTOR || !cls->construct)
    return missing();
  std::vector<NPVariant> argv = variants(args);
  return run([&](NPVariant* out) {
    return cls->construct(object, argv.data(), static_cast<uint32_t>(argv.size()), out);
  });
}

}  // namespace testbrowser
