#include "fileio/node_args.h"

#include <cstring>

#include "plugin/log.h"

namespace {

const char* const kNodeProperties[] = {"exists", "path", "isDir"};

// Reads the property into value (to be released by the caller). A failed
// read, or a value failing isExpected, raises and throws.
class PropertyRead {
 public:
  PropertyRead(NPP npp, NPObject* object, const char* name, bool (*isExpected)(const NPVariant&))
      : m_name(name) {
    VOID_TO_NPVARIANT(m_value);
    m_read = NPN_GetProperty(npp, object, NPN_GetStringIdentifier(name), &m_value);
    if (!m_read || !isExpected(m_value)) fail(npp);
  }
  ~PropertyRead() {
    if (m_read) NPN_ReleaseVariantValue(&m_value);
  }
  PropertyRead(const PropertyRead&) = delete;
  PropertyRead& operator=(const PropertyRead&) = delete;

  const NPVariant& value() const { return m_value; }

 private:
  void fail(NPP npp) {
    if (m_read) {
      NPN_ReleaseVariantValue(&m_value);
      m_read = false;
    }
    __exc(npp, "Could not get property %s", m_name);
    // The thrown text reaches only the log; its spelling is the log's own.
    throw std::string("Could not get properity ") + m_name;
  }

  const char* m_name;
  NPVariant m_value;
  bool m_read = false;
};

bool isString(const NPVariant& v) { return NPVARIANT_IS_STRING(v); }
bool isBool(const NPVariant& v) { return NPVARIANT_IS_BOOLEAN(v); }

}  // namespace

NPObject* acceptNodeArgument(NPP npp, const NPVariant* args, uint32_t argCount,
                             const std::string& method) {
  if (argCount > 0 && NPVARIANT_IS_OBJECT(args[0])) {
    NPObject* object = NPVARIANT_TO_OBJECT(args[0]);
    bool complete = object != nullptr;
    for (const char* name : kNodeProperties) {
      if (!complete) break;
      complete = NPN_HasProperty(npp, object, NPN_GetStringIdentifier(name));
    }
    if (complete) return object;
  }
  __exc(npp, "%s: Expecting node object as argument", method.c_str());
  return nullptr;
}

std::string get_str_property(NPP npp, NPObject* object, const char* name) {
  PropertyRead read(npp, object, name, isString);
  const NPString& text = NPVARIANT_TO_STRING(read.value());
  if (text.UTF8Length == 0) return std::string();
  return std::string(text.UTF8Characters, text.UTF8Length);
}

bool get_bool_property(NPP npp, NPObject* object, const char* name) {
  PropertyRead read(npp, object, name, isBool);
  return NPVARIANT_TO_BOOLEAN(read.value());
}

std::string get_path_property(NPP npp, NPObject* object, const std::string& method) {
  std::string path = get_str_property(npp, object, "path");
  if (path.find('\0') != std::string::npos) {
    __exc(npp, "%s: Expecting node object as argument", method.c_str());
    throw std::string("Path holds a NUL byte");
  }
  return path;
}
