// KorvelSI: the scripting-interface plug-in's facade, driven by page script
// through the top object. Runs on the browser's thread only.
#pragma once

#include <npapi.h>
#include <npruntime.h>

#include <cstdint>
#include <memory>
#include <string>

#include "si/client_id_source.h"

class AppServer;
struct ThreadProxy;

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
  void succeed();
  void fail(std::string description);
  // Stops and deletes the server, then destroys the exchange its threads used.
  void releaseServer();

  NPP m_npp;
  // The page's window, as the top object handed it over; no operation needs it.
  [[maybe_unused]] NPObject* m_window;
  // Outlives every exchange, so client ids are never reused while the page
  // lives, even across stopServer and initServer.
  ClientIdSource m_clientIds;
  std::unique_ptr<ThreadProxy> m_proxy;
  std::unique_ptr<AppServer> m_server;  // set only while m_proxy is
  int32_t m_errorCode = 0;
  std::string m_errorDescription = "OK";
};
