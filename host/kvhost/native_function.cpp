#include "native_function.h"

#include <js/PropertyAndElement.h>

namespace kvhost {

bool defineNative(JSContext* cx, JS::HandleObject on, const char* name, JSNative native,
                  unsigned nargs, void* data) {
  JS::RootedFunction fun(cx, js::DefineFunctionWithReserved(cx, on, name, native, nargs, 0));
  if (!fun) return false;
  js::SetFunctionNativeReserved(JS_GetFunctionObject(fun), 0, JS::PrivateValue(data));
  return true;
}

}  // namespace kvhost
