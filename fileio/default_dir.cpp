#include "fileio/default_dir.h"

#include <cstdlib>

namespace {

const DefaultDir kDefaultDirs[] = {
    {"downpath", "defdownpath", "Downloads"},
    {"datapath", "defdatapath", "Datasources"},
    {"logpath", "deflogpath", ""},
    {"savepath", "defsavepath", "Macros"},
};

// One property value read from the browser, released on every way out.
class ReadValue {
 public:
  ReadValue(NPP npp, NPObject* object, const char* name) {
    VOID_TO_NPVARIANT(m_value);
    m_read = NPN_GetProperty(npp, object, NPN_GetStringIdentifier(name), &m_value);
  }
  ~ReadValue() {
    if (m_read) NPN_ReleaseVariantValue(&m_value);
  }
  ReadValue(const ReadValue&) = delete;
  ReadValue& operator=(const ReadValue&) = delete;

  NPObject* object() const {
    return m_read && NPVARIANT_IS_OBJECT(m_value) ? NPVARIANT_TO_OBJECT(m_value) : nullptr;
  }
  std::string text() const {
    if (!m_read || !NPVARIANT_IS_STRING(m_value)) return std::string();
    const NPString& s = NPVARIANT_TO_STRING(m_value);
    return s.UTF8Length > 0 ? std::string(s.UTF8Characters, s.UTF8Length) : std::string();
  }

 private:
  NPVariant m_value;
  bool m_read = false;
};

}  // namespace

const DefaultDir* findDefaultDir(const std::string& argument) {
  for (const DefaultDir& dir : kDefaultDirs)
    if (argument == dir.argument) return &dir;
  return nullptr;
}

std::string storedDirPath(NPP npp, NPObject* window, const char* storageKey) {
  ReadValue storage(npp, window, "localStorage");
  if (storage.object() == nullptr) return std::string();
  ReadValue stored(npp, storage.object(), storageKey);
  std::string path = stored.text();
  // A NUL byte would cut the path short and name some other folder.
  if (path.find('\0') != std::string::npos) return std::string();
  return path;
}

std::string fallbackDirPath(const DefaultDir& dir) {
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/Korvel/" + dir.folderName;
}
