// NodeIterator: a snapshot of one directory listing, handed out to page
// script one NodeObject per call of "next". It holds no open directory.
#pragma once

#include <npapi.h>
#include <npruntime.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/scriptable_object_base.h"

class NodeIterator : public ScriptablePluginObjectBase {
 public:
  explicit NodeIterator(NPP npp);

  // Takes the entries' full paths; the position starts at the first.
  void init(std::vector<std::string> entries);

  bool HasMethod(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
              NPVariant* result) override;
  bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  bool HasProperty(NPIdentifier name) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;

 private:
  bool next(NPVariant* result);

  NPIdentifier m_nextId;
  std::vector<std::string> m_entries;
  uint32_t m_position = 0;
};

KV_DECLARE_NPCLASS(NodeIterator);

// Reads the directory's entries (without "." and "..") as dirPath + "/" +
// name ("/" + name in the root folder), in the order readdir gives them. Answers 0, or the errno of
// the failing opendir/readdir with *failedOpen telling which; the directory is closed on every way
// out.
int listDirectory(const std::string& dirPath, std::vector<std::string>* entries, bool* failedOpen);
