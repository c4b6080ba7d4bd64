// Text between the engine's strings and UTF-8 bytes. Both directions keep
// zero bytes; bytes that are not valid UTF-8 become U+FFFD, as a browser
// decodes them, instead of failing the call.
#pragma once

#include <jsapi.h>

#include <cstddef>
#include <string>

namespace kvhost {

std::string toUtf8(JSContext* cx, JSString* text);
// The value converted with the language's String(); empty when that throws
// (the exception stays pending).
std::string toUtf8(JSContext* cx, JS::HandleValue value);
JSString* newString(JSContext* cx, const char* bytes, size_t length);
inline JSString* newString(JSContext* cx, const std::string& text) {
  return newString(cx, text.data(), text.size());
}

}  // namespace kvhost
