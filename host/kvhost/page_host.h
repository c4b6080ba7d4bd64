// One kvhost run: the page script, its event loop, the plug-ins it embeds
// and the teardown a browser does when the page closes. Exit codes: 0 the
// page ran (or was stopped by SIGINT/SIGTERM/SIGHUP), 1 a script error, 2 a command
// line or file that cannot be used, 3 the leak report was not empty under
// --check-leaks; kvhost.exit(code) chooses its own.
#pragma once

#include "bridge.h"
#include "command_line.h"
#include "event_loop.h"
#include "js_engine.h"
#include "local_storage.h"
#include "page.h"
#include "page_globals.h"
#include "plugin_catalog.h"
#include "signal_pipe.h"

namespace kvhost {

class PageHost {
 public:
  explicit PageHost(const CommandLine& line);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  int run();

 private:
  bool setUpPage();
  int runScript();
  int closedBySignal();
  // Closes the page: timers, script's plug-in objects, instances, libraries.
  void tearDown();
  bool leakReportClean();

  const CommandLine& m_line;
  // Declaration order is teardown order, reversed: the bridge outlives the
  // engine, whose last collection still finalizes proxies.
  Bridge m_bridge;
  PluginCatalog m_catalog;
  Page m_page;
  SignalPipe m_signals;
  JsEngine m_engine;
  LocalStorage m_storage;
  EventLoop m_loop;
  HostObjectSetup m_hostObject;
  bool m_tornDown = false;
};

}  // namespace kvhost
