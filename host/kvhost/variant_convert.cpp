#include "variant_convert.h"

#include <host/test_browser.h>
#include <js/Conversions.h>
#include <mozilla/FloatingPoint.h>

#include <cstring>

#include "bridge.h"
#include "js_backed_object.h"
#include "js_text.h"
#include "npobject_proxy.h"

namespace kvhost {

NPNetscapeFuncs& npn() { return *testbrowser::Host::get().functions(); }

namespace {

bool stringVariant(JSContext* cx, const std::string& text, NPVariant* out) {
  auto* bytes = static_cast<NPUTF8*>(npn().memalloc(static_cast<uint32_t>(text.size() + 1)));
  if (!bytes) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = '\0';
  STRINGN_TO_NPVARIANT(bytes, static_cast<uint32_t>(text.size()), *out);
  return true;
}

}  // namespace

bool toVariant(JSContext* cx, JS::HandleValue value, NPP npp, NPVariant* out) {
  VOID_TO_NPVARIANT(*out);
  if (value.isUndefined()) return true;
  if (value.isNull()) {
    NULL_TO_NPVARIANT(*out);
    return true;
  }
  if (value.isBoolean()) {
    BOOLEAN_TO_NPVARIANT(value.toBoolean(), *out);
    return true;
  }
  Bridge* bridge = Bridge::current();
  if (value.isNumber() && bridge != nullptr && bridge->numbersAsDoubles()) {
    // WebKit's way: 4590 reaches the plug-in as 4590.0.
    DOUBLE_TO_NPVARIANT(value.toNumber(), *out);
    return true;
  }
  if (value.isInt32()) {
    INT32_TO_NPVARIANT(value.toInt32(), *out);
    return true;
  }
  if (value.isDouble()) {
    // Whole numbers travel as int32, as Gecko passed them.
    int32_t whole;
    if (mozilla::NumberIsInt32(value.toDouble(), &whole))
      INT32_TO_NPVARIANT(whole, *out);
    else
      DOUBLE_TO_NPVARIANT(value.toDouble(), *out);
    return true;
  }
  if (value.isString()) return stringVariant(cx, toUtf8(cx, value.toString()), out);
  if (value.isObject()) {
    JS::RootedObject object(cx, &value.toObject());
    if (NPObject* plugin = NPObjectProxy::unwrap(object)) {
      OBJECT_TO_NPVARIANT(npn().retainobject(plugin), *out);
      return true;
    }
    NPObject* page = JSBackedObject::create(cx, object, npp);
    if (!page) {
      JS_ReportErrorUTF8(cx, "the page object cannot be handed to the plug-in");
      return false;
    }
    OBJECT_TO_NPVARIANT(page, *out);
    return true;
  }
  // Symbols and BigInts have no NPAPI form; a browser passed them as void.
  return true;
}

bool toScript(JSContext* cx, const NPVariant& variant, NPP npp, JS::MutableHandleValue out) {
  switch (variant.type) {
    case NPVariantType_Void:
      out.setUndefined();
      return true;
    case NPVariantType_Null:
      out.setNull();
      return true;
    case NPVariantType_Bool:
      out.setBoolean(NPVARIANT_TO_BOOLEAN(variant));
      return true;
    case NPVariantType_Int32:
      out.setInt32(NPVARIANT_TO_INT32(variant));
      return true;
    case NPVariantType_Double:
      out.setDouble(NPVARIANT_TO_DOUBLE(variant));
      return true;
    case NPVariantType_String: {
      const NPString& s = NPVARIANT_TO_STRING(variant);
      JSString* text =
          s.UTF8Characters ? newString(cx, s.UTF8Characters, s.UTF8Length) : JS_GetEmptyString(cx);
      if (!text) return false;
      out.setString(text);
      return true;
    }
    case NPVariantType_Object: {
      NPObject* object = NPVARIANT_TO_OBJECT(variant);
      if (!object) {
        out.setNull();
        return true;
      }
      if (JSObject* page = JSBackedObject::unwrap(object)) {
        out.setObject(*page);
        return true;
      }
      JSObject* proxy = NPObjectProxy::create(cx, object, npp);
      if (!proxy) return false;
      out.setObject(*proxy);
      return true;
    }
  }
  out.setUndefined();
  return true;
}

NPIdentifier toIdentifier(JSContext* cx, JS::HandleId id) {
  if (id.isInt()) return npn().getintidentifier(id.toInt());
  if (id.isString()) return npn().getstringidentifier(toUtf8(cx, id.toString()).c_str());
  return nullptr;
}

bool toPropertyKey(JSContext* cx, NPIdentifier identifier, JS::MutableHandleId out) {
  if (!npn().identifierisstring(identifier)) {
    int32_t number = npn().intfromidentifier(identifier);
    if (number >= 0) return JS_IndexToId(cx, static_cast<uint32_t>(number), out);
    JS::RootedString text(cx, newString(cx, std::to_string(number)));
    return text && JS_StringToId(cx, text, out);
  }
  NPUTF8* name = npn().utf8fromidentifier(identifier);
  if (!name) {
    JS_ReportErrorUTF8(cx, "the plug-in named a property that does not exist");
    return false;
  }
  JS::RootedString text(cx, newString(cx, name, std::strlen(name)));
  npn().memfree(name);
  return text && JS_StringToId(cx, text, out);
}

VariantArray::~VariantArray() {
  for (NPVariant& v : m_items) npn().releasevariantvalue(&v);
}

bool VariantArray::fill(JSContext* cx, const JS::CallArgs& args, NPP npp) {
  m_items.reserve(args.length());
  for (unsigned i = 0; i < args.length(); ++i)
    if (!add(cx, args[i], npp)) return false;
  return true;
}

bool VariantArray::add(JSContext* cx, JS::HandleValue value, NPP npp) {
  NPVariant v;
  if (!toVariant(cx, value, npp, &v)) return false;
  m_items.push_back(v);
  return true;
}

ResultVariant::ResultVariant() { VOID_TO_NPVARIANT(m_value); }

ResultVariant::~ResultVariant() {
  if (m_filled) npn().releasevariantvalue(&m_value);
}

}  // namespace kvhost
