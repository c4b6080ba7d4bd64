// The file-access plug-in's methods for the extension: each call names a
// method of the file-access object, or a method or property of a node or a
// listing that an earlier call handed out, and is carried out by the real
// file-access objects through the bridge's ScriptHost.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "bridge/json.h"
#include "bridge/script_host.h"
#include "fileio/korvel_fileio.h"

class FileAccess {
 public:
  FileAccess();
  ~FileAccess();  // releases every object still handed out
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;

  // One call: {"method":NAME,"args":[...]} or {"get":NAME}, on "node":H,
  // "iterator":H or, without either, the file-access object; getDefaultDir
  // reads "localStorage":{...}. Answers true with *value set, where an
  // object result becomes {"node":H} or {"iterator":H} and a void result no
  // value at all (*hasValue false); false with *error holding the message
  // page script would have seen.
  bool call(const JsonValue& message, JsonValue* value, bool* hasValue, std::string* error);

  // Lets go of objects handed out; unknown handles are ignored.
  void release(const JsonValue& handles);

  size_t liveHandles() const { return m_handles.size(); }

 private:
  bool callTop(const std::string& method, const NPVariant* args, uint32_t count,
               NPVariant* result, std::string* error);
  bool toVariant(const JsonValue& value, NPVariant* variant, std::string* error);
  JsonValue fromVariant(NPVariant* variant);

  ScriptHost m_host;
  KorvelFileIO m_fileIO;
  NPObject* m_otherObject = nullptr;  // stands for any non-node object argument
  std::map<uint32_t, NPObject*> m_handles;
  uint32_t m_nextHandle = 1;
};
