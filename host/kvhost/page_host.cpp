#include "page_host.h"

#include <host/test_browser.h>

#include <cstdio>
#include <iostream>

#include "console.h"
#include "page_globals.h"
#include "plugin_folders.h"
#include "storage_binding.h"
#include "timers.h"

namespace kvhost {

PageHost::PageHost(const CommandLine& line)
    : m_line(line),
      m_bridge(line.gcStress),
      m_catalog(pluginSearchFolders(currentFolderSources(line.pluginFolders))),
      m_page(m_catalog),
      m_loop(m_engine, m_bridge, m_signals) {
  m_bridge.attach(m_engine.cx());
  m_bridge.setNumbersAsDoubles(line.numbersAsDoubles);
  size_t slash = line.script.rfind('/');
  m_hostObject = {line.scriptArgs, slash == std::string::npos ? "." : line.script.substr(0, slash),
                  &m_loop, &m_engine};
}

PageHost::~PageHost() { tearDown(); }

bool PageHost::setUpPage() {
  JSContext* cx = m_engine.cx();
  JS::HandleObject global = m_engine.global();
  if (!defineWindow(cx, global) || !defineConsole(cx, global) ||
      !defineTimers(cx, global, m_loop) || !defineLocalStorage(cx, global, m_storage) ||
      !defineEmbed(cx, global, m_page) || !defineHostObject(cx, global, m_hostObject)) {
    m_engine.reportPendingException("setting up the page");
    return false;
  }
  for (const StorageSetting& setting : m_line.storage) {
    if (setting.kind == StorageSetting::Kind::Entry) {
      m_storage.set(setting.key, setting.value);
      continue;
    }
    std::string error;
    if (!loadStorageFile(cx, setting.key, m_storage, &error)) {
      std::fprintf(stderr, "kvhost: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

int PageHost::runScript() {
  switch (m_engine.runFile(m_line.script)) {
    case JsEngine::Outcome::Failed:
      return 1;
    case JsEngine::Outcome::Terminated:
      if (m_loop.exitRequested()) return m_loop.exitCode();
      if (m_loop.signal()) return closedBySignal();
      return 1;
    case JsEngine::Outcome::Completed:
      break;
  }
  if (!m_loop.afterTask()) return 1;
  switch (m_loop.run()) {
    case EventLoop::Outcome::Failed:
      return 1;
    case EventLoop::Outcome::Exited:
      return m_loop.exitCode();
    case EventLoop::Outcome::Signalled:
      return closedBySignal();
    case EventLoop::Outcome::Drained:
      break;
  }
  return 0;
}

int PageHost::closedBySignal() {
  std::fprintf(stderr, "kvhost: %s: closing the page\n",
               m_loop.signal() == SIGINT ? "SIGINT" : "SIGTERM");
  return 0;
}

int PageHost::run() {
  if (m_line.list) {
    size_t found = m_catalog.list(std::cout, std::cerr);
    std::cout.flush();
    tearDown();
    return found ? 0 : 1;
  }
  // A script that cannot be read is a command-line error, told before anything runs.
  std::string source;
  std::string error;
  if (!readScriptFile(m_line.script, &source, &error)) {
    std::fprintf(stderr, "kvhost: %s\n", error.c_str());
    return 2;
  }
  int code = setUpPage() ? runScript() : 2;
  tearDown();
  if (m_line.checkLeaks && !leakReportClean() && code == 0) code = 3;
  return code;
}

void PageHost::tearDown() {
  if (m_tornDown) return;
  m_tornDown = true;
  m_loop.clearAllTimers();
  // Script lets go of the plug-in objects; then the instances go, which
  // stops the servers; then the libraries are unloaded.
  m_bridge.releaseAllHeld();
  m_page.destroyInstances();
  m_bridge.releaseDeferred();
  m_catalog.unloadAll();
  // What plug-ins still hold of the page's objects is a leak; the engine
  // must not keep those roots while it shuts down.
  m_bridge.detachPageObjects();
}

bool PageHost::leakReportClean() {
  testbrowser::LeakReport report = testbrowser::Host::get().ledger();
  if (report.clean()) {
    std::fprintf(stderr, "kvhost: leak report: clean\n");
    return true;
  }
  std::fprintf(stderr, "kvhost: leak report:\n%s\n", report.describe().c_str());
  return false;
}

}  // namespace kvhost
