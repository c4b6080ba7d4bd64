// CPlugin: the per-instance object, created by NPP_New and stored as the
// instance's private data. It holds the instance's own reference to the
// page's window object and one reference to the instance's top script object.
#pragma once

#include <npapi.h>
#include <npruntime.h>

#include <cstdint>

class CPlugin {
 public:
  explicit CPlugin(NPP instance);
  ~CPlugin();
  CPlugin(const CPlugin&) = delete;
  CPlugin& operator=(const CPlugin&) = delete;

  bool init(NPWindow* window);
  void shut();
  bool isInitialized() const { return m_initialized; }
  int16_t handleEvent(void* event);

  // The registration strings; static text of the deliverable.
  static const char* GetMIMEDescription();
  static const char* GetNameString();
  static const char* GetPluginDescriptionString();

  // The top script object with one more reference, owned by the receiver;
  // null when it cannot be created (the next request tries again).
  NPObject* GetScriptableObject();

  // This instance's window object (borrowed), null when the fetch failed.
  // Each instance fetched and releases its own reference, so several
  // instances of one library never share, or doubly release, one slot.
  NPObject* windowObject() const { return m_windowObject; }

  // The window object of the instance's CPlugin, or null.
  static NPObject* windowObjectOf(NPP instance);

 private:
  NPP m_instance;
  NPWindow* m_window = nullptr;
  bool m_initialized = false;
  NPObject* m_scriptableObject = nullptr;
  NPObject* m_windowObject = nullptr;
};
