// The browser side that the file-access objects expect, kept small: host
// memory, identifiers, objects and their properties, script exceptions, and
// a window whose localStorage holds the values the extension passed in. The
// plug-in frame's host-call wrappers are pointed at this table, so the
// file-access code runs unchanged. Used from one thread only.
#pragma once

#include <npapi.h>
#include <npruntime.h>

#include <map>
#include <string>

class ScriptHost {
 public:
  // Installs the table into the frame; one per process, since the frame's
  // copy of the host table is global.
  ScriptHost();
  ~ScriptHost();
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  NPP npp() { return &m_instance; }
  NPObject* window() { return m_window; }

  // What window.localStorage answers until the next call.
  void setStorage(std::map<std::string, std::string> values);

  // The message of the script exception raised since the last call, if any.
  bool takeException(std::string* message);

  // The identifier's name for a string identifier, else empty.
  static std::string identifierName(NPIdentifier id);

 private:
  NPP_t m_instance{};
  NPObject* m_window = nullptr;
};
