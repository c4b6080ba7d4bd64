// KorvelSI: the scripting-interface plug-in's facade, driven by page script
// through the top object. Runs on the browser's thread only.
#pragma once

#include <cstdint>

#include <npapi.h>
#include <npruntime.h>

class KorvelSI {
 public:
  KorvelSI(NPP npp, NPObject* window);
  ~KorvelSI();
  KorvelSI(const KorvelSI&) = delete;
  KorvelSI& operator=(const KorvelSI&) = delete;

  bool initServer(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool stopServer(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool queryForCommands(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool setCommandResult(const NPVariant* args, uint32_t argCount, NPVariant* result);

  bool getErrorCode(NPVariant* result);
  bool getErrorDescription(NPVariant* result);
  bool getBrowserProcessId(NPVariant* result);

 private:
  NPP m_npp;
  NPObject* m_window;
};
