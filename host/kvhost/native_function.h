// Native functions that carry a pointer to the C++ object they serve in a
// reserved slot, so no binding needs a global to find its object.
#pragma once

#include <jsapi.h>
#include <jsfriendapi.h>

namespace kvhost {

bool defineNative(JSContext* cx, JS::HandleObject on, const char* name, JSNative native,
                  unsigned nargs, void* data);

template <class T>
T* nativeData(const JS::CallArgs& args) {
  return static_cast<T*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
}

}  // namespace kvhost
