// A plug-in object as page script sees it: a proxy whose property reads go
// through HasProperty/GetProperty, whose methods go through HasMethod/Invoke,
// whose calls go through InvokeDefault and whose `new` goes through
// Construct. The proxy holds one reference to the object.
#pragma once

#include <js/Proxy.h>
#include <jsapi.h>
#include <npapi.h>
#include <npruntime.h>

namespace kvhost {

class NPObjectProxy : public js::BaseProxyHandler {
 public:
  static const NPObjectProxy singleton;

  // A new proxy for the object; new objects from its calls belong to npp.
  static JSObject* create(JSContext* cx, NPObject* object, NPP npp);
  static bool is(JSObject* object);
  // The plug-in object behind a proxy (borrowed), or null.
  static NPObject* unwrap(JSObject* proxy);

  constexpr NPObjectProxy() : js::BaseProxyHandler(&kFamily) {}

  bool getOwnPropertyDescriptor(
      JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
      JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc) const override;
  bool defineProperty(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
                      JS::Handle<JS::PropertyDescriptor> desc,
                      JS::ObjectOpResult& result) const override;
  bool ownPropertyKeys(JSContext* cx, JS::HandleObject proxy,
                       JS::MutableHandleIdVector props) const override;
  bool delete_(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
               JS::ObjectOpResult& result) const override;
  bool getPrototypeIfOrdinary(JSContext* cx, JS::HandleObject proxy, bool* isOrdinary,
                              JS::MutableHandleObject protop) const override;
  bool preventExtensions(JSContext* cx, JS::HandleObject proxy,
                         JS::ObjectOpResult& result) const override;
  bool isExtensible(JSContext* cx, JS::HandleObject proxy, bool* extensible) const override;
  bool has(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* bp) const override;
  bool hasOwn(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* bp) const override;
  bool get(JSContext* cx, JS::HandleObject proxy, JS::HandleValue receiver, JS::HandleId id,
           JS::MutableHandleValue vp) const override;
  bool set(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue v,
           JS::HandleValue receiver, JS::ObjectOpResult& result) const override;
  bool call(JSContext* cx, JS::HandleObject proxy, const JS::CallArgs& args) const override;
  bool construct(JSContext* cx, JS::HandleObject proxy, const JS::CallArgs& args) const override;
  const char* className(JSContext* cx, JS::HandleObject proxy) const override;
  bool finalizeInBackground(const JS::Value& priv) const override;
  void finalize(JS::GCContext* gcx, JSObject* proxy) const override;
  bool isCallable(JSObject* obj) const override;
  bool isConstructor(JSObject* obj) const override;

 private:
  static const char kFamily;
};

}  // namespace kvhost
