#include "bridge/file_access.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "fileio/korvel_fileio_methods.h"
#include "fileio/node_iterator.h"
#include "fileio/node_object.h"

namespace {

// What a browser raises when a plug-in call answers false without a
// message of its own.
constexpr const char* kCallFailed = "Error calling method on NPObject.";

// A script object with nothing on it: an argument that is neither a node
// nor a listing, so that the node check answers as it would in a page.
NPClass sPlainObjectClass = {NP_CLASS_STRUCT_VERSION, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr};

// A handle as the extension sent it; 0 (never handed out) when it is none.
uint32_t handleOf(const JsonValue& value) {
  if (!value.isNumber()) return 0;
  const double number = value.asNumber();
  if (!(number >= 1 && number <= 4294967295.0) || number != std::floor(number)) return 0;
  return static_cast<uint32_t>(number);
}

}  // namespace

FileAccess::FileAccess() {
  m_fileIO.m_npp = m_host.npp();
  m_fileIO.m_windowObject = m_host.window();
  m_otherObject = NPN_CreateObject(m_host.npp(), &sPlainObjectClass);
}

FileAccess::~FileAccess() {
  for (auto& [handle, object] : m_handles) NPN_ReleaseObject(object);
  m_handles.clear();
  NPN_ReleaseObject(m_otherObject);
}

bool FileAccess::toVariant(const JsonValue& value, NPVariant* variant, std::string* error) {
  switch (value.type()) {
    case JsonValue::Type::Null:
      NULL_TO_NPVARIANT(*variant);
      return true;
    case JsonValue::Type::Bool:
      BOOLEAN_TO_NPVARIANT(value.asBool(), *variant);
      return true;
    case JsonValue::Type::Number:
      // Script numbers reach a plug-in as doubles.
      DOUBLE_TO_NPVARIANT(value.asNumber(), *variant);
      return true;
    case JsonValue::Type::String:
      STRINGN_TO_NPVARIANT(value.asString().data(),
                           static_cast<uint32_t>(value.asString().size()), *variant);
      return true;
    case JsonValue::Type::Array:
      OBJECT_TO_NPVARIANT(m_otherObject, *variant);
      return true;
    case JsonValue::Type::Object: {
      const JsonValue* handle = value.find("node");
      if (handle == nullptr) handle = value.find("iterator");
      if (handle == nullptr) {
        OBJECT_TO_NPVARIANT(m_otherObject, *variant);
        return true;
      }
      auto it = m_handles.find(handleOf(*handle));
      if (it == m_handles.end()) {
        *error = "the object was released or never handed out";
        return false;
      }
      OBJECT_TO_NPVARIANT(it->second, *variant);
      return true;
    }
  }
  return false;
}

// Takes over the variant: an object becomes a handle, the rest is copied
// and released.
JsonValue FileAccess::fromVariant(NPVariant* variant) {
  JsonValue value;
  switch (variant->type) {
    case NPVariantType_Void:
    case NPVariantType_Null:
      break;
    case NPVariantType_Bool:
      value = JsonValue(variant->value.boolValue);
      break;
    case NPVariantType_Int32:
      value = JsonValue(static_cast<double>(variant->value.intValue));
      break;
    case NPVariantType_Double:
      value = JsonValue(variant->value.doubleValue);
      break;
    case NPVariantType_String: {
      const NPString& text = variant->value.stringValue;
      value = JsonValue(std::string(text.UTF8Characters, text.UTF8Length));
      break;
    }
    case NPVariantType_Object: {
      NPObject* object = variant->value.objectValue;
      const uint32_t handle = m_nextHandle++;
      m_handles[handle] = object;  // the reference the call gave us
      JsonValue::Object described;
      described[object->_class == &sNodeIterator_NPClass ? "iterator" : "node"] =
          JsonValue(handle);
      VOID_TO_NPVARIANT(*variant);
      return JsonValue(std::move(described));
    }
  }
  NPN_ReleaseVariantValue(variant);
  return value;
}

bool FileAccess::callTop(const std::string& method, const NPVariant* args, uint32_t count,
                         NPVariant* result, std::string* error) {
  for (const KorvelFileIOMethod& entry : kKorvelFileIOMethods) {
    if (method == entry.name) return (m_fileIO.*entry.handler)(args, count, result);
  }
  *error = method + ": no such method";
  return false;
}

bool FileAccess::call(const JsonValue& message, JsonValue* value, bool* hasValue,
                      std::string* error) {
  *hasValue = false;
  const JsonValue* method = message.find("method");
  const JsonValue* property = message.find("get");
  if ((method == nullptr) == (property == nullptr) ||
      !(method != nullptr ? method : property)->isString()) {
    *error = "a file call needs a \"method\" or a \"get\" string";
    return false;
  }
  const std::string& name = (method != nullptr ? method : property)->asString();

  NPObject* target = nullptr;
  for (const char* kind : {"node", "iterator"}) {
    const JsonValue* handle = message.find(kind);
    if (handle == nullptr) continue;
    auto it = m_handles.find(handleOf(*handle));
    if (it == m_handles.end()) {
      *error = name + ": the object was released or never handed out";
      return false;
    }
    target = it->second;
  }
  if (target == nullptr && property != nullptr) {
    *error = name + ": the file-access object has no properties";
    return false;
  }

  std::vector<NPVariant> args;
  if (const JsonValue* list = message.find("args")) {
    if (!list->isArray()) {
      *error = name + ": \"args\" must be an array";
      return false;
    }
    args.resize(list->asArray().size());
    for (size_t i = 0; i < args.size(); ++i) {
      if (!toVariant(list->asArray()[i], &args[i], error)) {
        *error = name + ": " + *error;
        return false;
      }
    }
  }

  std::map<std::string, std::string> storage;
  if (const JsonValue* values = message.find("localStorage")) {
    for (const auto& [key, stored] : values->asObject())
      if (stored.isString()) storage[key] = stored.asString();
  }
  m_host.setStorage(std::move(storage));

  NPVariant result;
  VOID_TO_NPVARIANT(result);
  std::string raised;
  m_host.takeException(&raised);  // nothing from an earlier call carries over
  bool answered;
  const uint32_t count = static_cast<uint32_t>(args.size());
  const NPVariant* argv = args.empty() ? nullptr : args.data();
  if (target == nullptr) {
    answered = callTop(name, argv, count, &result, error);
    if (!answered && !error->empty()) return false;
  } else {
    NPIdentifier id = NPN_GetStringIdentifier(name.c_str());
    if (method != nullptr) {
      if (!target->_class->hasMethod(target, id)) {
        *error = name + ": no such method";
        return false;
      }
      answered = target->_class->invoke(target, id, argv, count, &result);
    } else {
      if (!target->_class->hasProperty(target, id)) {
        *error = name + ": no such property";
        return false;
      }
      answered = target->_class->getProperty(target, id, &result);
    }
  }
  m_host.setStorage({});

  if (m_host.takeException(&raised)) {
    if (answered) NPN_ReleaseVariantValue(&result);
    *error = raised;
    return false;
  }
  if (!answered) {
    *error = kCallFailed;
    return false;
  }
  *hasValue = result.type != NPVariantType_Void;
  *value = fromVariant(&result);
  return true;
}

void FileAccess::release(const JsonValue& handles) {
  if (!handles.isArray()) return;
  for (const JsonValue& handle : handles.asArray()) {
    auto it = m_handles.find(handleOf(handle));
    if (it == m_handles.end()) continue;
    NPN_ReleaseObject(it->second);
    m_handles.erase(it);
  }
}
