// Interned identifiers. Each name or integer gets one record for the life of
// the process, so an NPIdentifier compares by identity, as plug-ins rely on.
#pragma once

#include <npruntime.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace testbrowser {

class IdentifierTable {
 public:
  NPIdentifier forString(const char* name);  // null for a null name
  NPIdentifier forInt(int32_t value);

  // Queries on any pointer: an identifier the table never handed out is
  // answered like an int identifier of no value, never dereferenced.
  bool isString(NPIdentifier id) const;
  bool isKnown(NPIdentifier id) const;
  std::string text(NPIdentifier id) const;  // empty unless a string identifier
  int32_t number(NPIdentifier id) const;    // INT32_MIN unless an int identifier

 private:
  struct Record {
    bool isString;
    std::string text;
    int32_t number;
  };
  const Record* find(NPIdentifier id) const;

  mutable std::mutex m_mutex;
  std::unordered_map<std::string, std::unique_ptr<Record>> m_strings;
  std::unordered_map<int32_t, std::unique_ptr<Record>> m_ints;
  std::unordered_set<const void*> m_all;
};

}  // namespace testbrowser
