#include <cstring>
#include <utility>

#include "host/host_state.h"
#include "host/test_browser.h"

namespace testbrowser {

namespace {
void setVoid(NPVariant& v) {
  v.type = NPVariantType_Void;
  v.value.objectValue = nullptr;
}

// Strings handed to plug-ins live in host memory, as a browser's would.
// A terminator follows the bytes for plug-ins that read them as C strings;
// the length excludes it.
void setString(NPVariant& v, const char* bytes, size_t length) {
  char* chars = static_cast<char*>(HostState::get().memory.allocate(length + 1));
  if (!chars) {
    setVoid(v);
    return;
  }
  if (length) std::memcpy(chars, bytes, length);
  chars[length] = '\0';
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = chars;
  v.value.stringValue.UTF8Length = static_cast<uint32_t>(length);
}
}  // namespace

Value::Value() { setVoid(m_v); }

Value Value::null() {
  Value v;
  v.m_v.type = NPVariantType_Null;
  return v;
}

Value::Value(bool b) {
  setVoid(m_v);
  m_v.type = NPVariantType_Bool;
  m_v.value.boolValue = b;
}

Value::Value(int32_t i) {
  setVoid(m_v);
  m_v.type = NPVariantType_Int32;
  m_v.value.intValue = i;
}

Value::Value(double d) {
  setVoid(m_v);
  m_v.type = NPVariantType_Double;
  m_v.value.doubleValue = d;
}

Value::Value(const char* s) {
  setVoid(m_v);
  if (s)
    setString(m_v, s, std::strlen(s));
  else
    m_v.type = NPVariantType_Null;
}

Value::Value(const std::string& s) {
  setVoid(m_v);
  setString(m_v, s.data(), s.size());
}

Value Value::object(NPObject* o) {
  Value v;
  if (!o) {
    v.m_v.type = NPVariantType_Null;
    return v;
  }
  v.m_v.type = NPVariantType_Object;
  v.m_v.value.objectValue = HostState::get().retain(o);
  return v;
}

Value Value::adopt(const NPVariant& variant) {
  Value v;
  v.m_v = variant;
  return v;
}

Value Value::copy(const NPVariant& variant) {
  Value v;
  switch (variant.type) {
    case NPVariantType_String:
      setString(v.m_v, variant.value.stringValue.UTF8Characters,
                variant.value.stringValue.UTF8Length);
      break;
    case NPVariantType_Object:
      v.m_v = variant;
      HostState::get().retain(variant.value.objectValue);
      break;
    default:
      v.m_v = variant;
  }
  return v;
}

Value::Value(const Value& other) : Value(copy(other.m_v)) {}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value fresh(other);
    std::swap(m_v, fresh.m_v);
  }
  return *this;
}

Value::Value(Value&& other) noexcept : m_v(other.m_v) { setVoid(other.m_v); }

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    std::swap(m_v, other.m_v);
    HostState::get().releaseVariant(&other.m_v);
  }
  return *this;
}

Value::~Value() { HostState::get().releaseVariant(&m_v); }

NPVariant Value::release() {
  NPVariant out = m_v;
  setVoid(m_v);
  return out;
}

NPVariantType Value::type() const { return m_v.type; }
bool Value::isVoid() const { return m_v.type == NPVariantType_Void; }
bool Value::isNull() const { return m_v.type == NPVariantType_Null; }
bool Value::isBool() const { return m_v.type == NPVariantType_Bool; }
bool Value::isInt() const { return m_v.type == NPVariantType_Int32; }
bool Value::isDouble() const { return m_v.type == NPVariantType_Double; }
bool Value::isString() const { return m_v.type == NPVariantType_String; }
bool Value::isObject() const { return m_v.type == NPVariantType_Object; }
bool Value::asBool() const { return isBool() && m_v.value.boolValue; }
int32_t Value::asInt() const { return isInt() ? m_v.value.intValue : 0; }
double Value::asDouble() const {
  if (isDouble()) return m_v.value.doubleValue;
  return isInt() ? m_v.value.intValue : 0.0;
}

std::string Value::asString() const {
  if (!isString() || !m_v.value.stringValue.UTF8Characters) return std::string();
  return std::string(m_v.value.stringValue.UTF8Characters, m_v.value.stringValue.UTF8Length);
}

NPObject* Value::asObject() const { return isObject() ? m_v.value.objectValue : nullptr; }

const NPVariant& Value::variant() const { return m_v; }

}  // namespace testbrowser
