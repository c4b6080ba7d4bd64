#include "js_text.h"

#include <js/CharacterEncoding.h>
#include <js/Conversions.h>
#include <js/String.h>

namespace kvhost {

std::string toUtf8(JSContext* cx, JSString* text) {
  if (!text) return std::string();
  JS::RootedString rooted(cx, text);
  JSLinearString* linear = JS_EnsureLinearString(cx, rooted);
  if (!linear) return std::string();
  std::string out(JS::GetDeflatedUTF8StringLength(linear), '\0');
  size_t written =
      JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(out.data(), out.size()));
  out.resize(written);
  return out;
}

std::string toUtf8(JSContext* cx, JS::HandleValue value) {
  if (value.isString()) return toUtf8(cx, value.toString());
  JS::RootedString text(cx, JS::ToString(cx, value));
  return text ? toUtf8(cx, text) : std::string();
}

JSString* newString(JSContext* cx, const char* bytes, size_t length) {
  if (length == 0) return JS_GetEmptyString(cx);
  JS::UTF8Chars utf8(bytes, length);
  if (JSString* s = JS_NewStringCopyUTF8N(cx, utf8)) return s;
  JS_ClearPendingException(cx);
  size_t decoded = 0;
  JS::TwoByteCharsZ chars =
      JS::LossyUTF8CharsToNewTwoByteCharsZ(cx, utf8, &decoded, js::MallocArena);
  if (!chars) return nullptr;
  JSString* s = JS_NewUCStringCopyN(cx, chars.get(), decoded);
  JS_free(cx, chars.get());
  return s;
}

}  // namespace kvhost
