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
  // A page function called with no arguments on the browser's thread when
  // requests wait that page script has not yet been told of; null removes
  // it. Page script then drains them with queryForCommands. Needs the
  // browser's NPN_PluginThreadAsyncCall; without it the call raises and
  // polling goes on as before.
  bool setCommandListener(const NPVariant* args, uint32_t argCount, NPVariant* result);

  bool getErrorCode(NPVariant* result);
  bool getErrorDescription(NPVariant* result);
  bool getBrowserProcessId(NPVariant* result);

 private:
  void succeed();
  void fail(std::string description);
  // Stops and deletes the server, then destroys the exchange its threads used.
  void releaseServer();
  // Ties the listener to the running exchange through a fresh channel, and
  // unties it; calls queued for an untied channel do nothing.
  void connectListener();
  void disconnectListener();
  // On the browser's thread, from a channel's call.
  void callListener();

  NPP m_npp;
  // The page's window, as the top object handed it over; no operation needs it.
  [[maybe_unused]] NPObject* m_window;
  // Outlives every exchange, so client ids are never reused while the page
  // lives, even across stopServer and initServer.
  ClientIdSource m_clientIds;
  std::unique_ptr<ThreadProxy> m_proxy;
  std::unique_ptr<AppServer> m_server;  // set only while m_proxy is
  NPObject* m_listener = nullptr;       // one reference, while set
  uintptr_t m_channel = 0;              // BrowserThreadCalls; 0 while untied
  int32_t m_errorCode = 0;
  std::string m_errorDescription = "OK";
};
