// NodeObject: the script object for one file-system path. It holds the path
// text only, never an open file; every test asks the file system afresh, so a
// node may name a path that does not exist yet.
#pragma once

#include <npapi.h>
#include <npruntime.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin/scriptable_object_base.h"

class NodeObject : public ScriptablePluginObjectBase {
 public:
  explicit NodeObject(NPP npp);

  // A new node of this class through the browser (one reference, owned by
  // the caller), or null when the browser made none. Not yet initialised.
  static NodeObject* create(NPP npp);

  // Sets the path from text that page script gave: backslashes become "/",
  // one trailing separator goes, a bare name is put under the working
  // directory, and "/" stays the root folder. An empty text, or a working
  // directory that cannot be determined, raises "NodeObject::init: ..." and
  // answers false with the path left empty; the caller then drops the node.
  bool init(const char* path);

  // Sets the path from text that did not come from page script (a listing
  // entry, a rename target, another node's path): kept byte for byte, since a
  // backslash there is part of a legal file name.
  void initVerbatim(const std::string& path);

  // File-system tests; an empty path tests the node's own path.
  bool exists(const std::string& path) const;
  bool isDir(const std::string& path) const;
  // The owner-write bit of an existing item. A missing path is probed by
  // opening it for appending, which leaves an empty file behind: callers rely
  // on that.
  bool isWritable(const std::string& path) const;
  bool isReadable(const std::string& path) const;

  // Moves the item with rename (no copy-and-delete fallback).
  bool moveTo(const std::string& from, const std::string& to);
  // Copies a file or a whole tree; raises its own script exception and
  // answers false at the first failure (node_object_copy.cpp).
  bool copyTo(const std::string& from, const std::string& to);

  // The node-argument check, raising with this node's instance.
  NPObject* m_getNodeobj(const NPVariant* args, uint32_t argCount, const std::string& method);

  bool HasMethod(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
              NPVariant* result) override;
  bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  bool HasProperty(NPIdentifier name) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;

  static constexpr size_t kPropertyCount = 7;
  static constexpr size_t kMethodCount = 5;

 private:
  // Script methods.
  bool append(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool clone(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool copyToNode(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool moveToNode(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool remove(const NPVariant* args, uint32_t argCount, NPVariant* result);

  // Script properties.
  bool getPath(NPVariant* result);
  bool getLeafName(NPVariant* result);
  bool getParent(NPVariant* result);
  bool getExists(NPVariant* result);
  bool getIsDir(NPVariant* result);
  bool getIsWritable(NPVariant* result);
  bool getIsReadable(NPVariant* result);

  bool stringResult(const std::string& text, NPVariant* result);
  void setLeafFromPath();

  struct MethodEntry {
    const char* name;
    bool (NodeObject::*handler)(const NPVariant*, uint32_t, NPVariant*);
  };
  struct PropertyEntry {
    const char* name;
    bool (NodeObject::*getter)(NPVariant*);
  };
  // Sized by their definitions, which are checked against the counts.
  static const PropertyEntry kProperties[];
  static const MethodEntry kMethods[];

  // Fetched at allocation, in the order of kProperties and kMethods.
  NPIdentifier m_propertyIds[kPropertyCount];
  NPIdentifier m_methodIds[kMethodCount];

  std::string m_path;      // separators "/", no single trailing one
  std::string m_leafName;  // after the last "/" (empty for the root folder)
};

KV_DECLARE_NPCLASS(NodeObject);
