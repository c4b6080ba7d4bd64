// The JavaScript engine for one page: SpiderMonkey's process-wide start-up,
// one context, one global (the page's window) and its realm, entered for the
// whole life of the engine. The promise job queue runs between tasks.
#pragma once

#include <js/Promise.h>
#include <jsapi.h>

#include <memory>
#include <string>
#include <vector>

namespace kvhost {

// Prints the pending exception (file:line, message, stack) to standard
// error and clears it. A warning is a failure that the run survives.
void reportException(JSContext* cx, const std::string& context, bool warning = false);

// The whole file, or false with "cannot read script PATH: reason" (a
// folder opens like a file and fails only when read).
bool readScriptFile(const std::string& path, std::string* source, std::string* error);

class JsEngine {
 public:
  enum class Outcome { Completed, Failed, Terminated };

  JsEngine();
  ~JsEngine();
  JsEngine(const JsEngine&) = delete;
  JsEngine& operator=(const JsEngine&) = delete;

  JSContext* cx() const { return m_cx; }
  JS::HandleObject global() const;

  // Runs one script file. Failed: the error was printed with its file and
  // line. Terminated: a native ended the script without an exception.
  Outcome runFile(const std::string& path);
  // Runs a file in the page's global; false leaves the exception pending.
  bool evaluateFile(const std::string& path, JS::MutableHandleValue result);
  void reportPendingException(const std::string& context) { reportException(m_cx, context); }

  // Runs queued promise jobs; false when a rejection stayed unhandled (it
  // was reported).
  bool runJobs();

  void maybeCollectGarbage();

 private:
  static void trackRejection(JSContext* cx, bool mutedErrors, JS::HandleObject promise,
                             JS::PromiseRejectionHandlingState state, void* data);

  JSContext* m_cx = nullptr;
  std::unique_ptr<JS::PersistentRootedObject> m_global;
  std::unique_ptr<JSAutoRealm> m_realm;
  // Rejected promises without a handler yet; reported after the job queue ran.
  std::vector<std::unique_ptr<JS::PersistentRootedObject>> m_unhandled;
};

}  // namespace kvhost
