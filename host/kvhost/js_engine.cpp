#include "js_engine.h"

#include <js/CompilationAndEvaluation.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/Promise.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <jsfriendapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "js_text.h"

namespace kvhost {

namespace {

const JSClass kGlobalClass = {
    "Window", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The engine's process-wide state may be started once per process only.
bool g_engineStarted = false;

}  // namespace

JsEngine::JsEngine() {
  if (g_engineStarted) throw std::logic_error("one JavaScript engine per process");
  if (!JS_Init()) throw std::runtime_error("the JavaScript engine failed to start");
  g_engineStarted = true;
  m_cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  if (!m_cx) throw std::runtime_error("the JavaScript engine has no memory for a context");
  // The internal job queue must exist before the self-hosted code is set up.
  if (!js::UseInternalJobQueues(m_cx) || !JS::InitSelfHostedCode(m_cx))
    throw std::runtime_error("the JavaScript engine failed to initialise");
  JS::SetPromiseRejectionTrackerCallback(m_cx, &JsEngine::trackRejection, this);

  JS::RealmOptions options;
  JS::RootedObject global(
      m_cx, JS_NewGlobalObject(m_cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
  if (!global) throw std::runtime_error("the JavaScript engine could not create the window");
  m_global = std::make_unique<JS::PersistentRootedObject>(m_cx, global);
  m_realm = std::make_unique<JSAutoRealm>(m_cx, global);
  if (!JS::InitRealmStandardClasses(m_cx))
    throw std::runtime_error("the JavaScript engine could not set up its standard classes");
}

JsEngine::~JsEngine() {
  m_unhandled.clear();
  m_realm.reset();
  m_global.reset();
  // Destroying the context finalizes every remaining object.
  JS_DestroyContext(m_cx);
  JS_ShutDown();
}

JS::HandleObject JsEngine::global() const { return *m_global; }

JsEngine::Outcome JsEngine::runFile(const std::string& path) {
  JS::RootedValue ignored(m_cx);
  if (evaluateFile(path, &ignored)) return Outcome::Completed;
  if (!JS_IsExceptionPending(m_cx)) return Outcome::Terminated;
  reportPendingException(path);
  return Outcome::Failed;
}

bool readScriptFile(const std::string& path, std::string* source, std::string* error) {
  source->clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  bool ok = file != nullptr;
  char buffer[65536];
  while (ok) {
    size_t n = std::fread(buffer, 1, sizeof buffer, file);
    source->append(buffer, n);
    if (n < sizeof buffer) {
      ok = !std::ferror(file);
      break;
    }
  }
  int reason = errno;
  if (file) std::fclose(file);
  if (!ok) *error = "cannot read script " + path + ": " + std::strerror(reason);
  return ok;
}

bool JsEngine::evaluateFile(const std::string& path, JS::MutableHandleValue result) {
  std::string source;
  std::string error;
  if (!readScriptFile(path, &source, &error)) {
    JS_ReportErrorUTF8(m_cx, "%s", error.c_str());
    return false;
  }
  JS::CompileOptions options(m_cx);
  options.setFileAndLine(path.c_str(), 1);
  JS::SourceText<mozilla::Utf8Unit> code;
  return code.init(m_cx, source.data(), source.size(), JS::SourceOwnership::Borrowed) &&
         JS::Evaluate(m_cx, options, code, result);
}

void reportException(JSContext* cx, const std::string& context, bool warning) {
  const char* kind = warning ? "warning: " : "";
  JS::ExceptionStack exception(cx);
  if (!JS::StealPendingExceptionStack(cx, &exception)) {
    std::fprintf(stderr, "kvhost: %s%s: an error that cannot be shown\n", kind, context.c_str());
    return;
  }
  JS::ErrorReportBuilder report(cx);
  std::string where;
  std::string message = "an error that cannot be shown";
  if (report.init(cx, exception, JS::ErrorReportBuilder::WithSideEffects)) {
    if (report.toStringResult()) message = report.toStringResult().c_str();
    const JSErrorReport* r = report.report();
    if (r && r->filename) where = std::string(r->filename) + ":" + std::to_string(r->lineno) + ": ";
  }
  JS_ClearPendingException(cx);
  std::string stack;
  if (exception.stack()) {
    JS::RootedString text(cx);
    JS::RootedObject frames(cx, exception.stack());
    if (JS::BuildStackString(cx, nullptr, frames, &text, 4) && text) stack = toUtf8(cx, text);
    JS_ClearPendingException(cx);
  }
  std::fprintf(stderr, "kvhost: %s%s%s\n", kind, where.c_str(), message.c_str());
  if (!stack.empty()) std::fprintf(stderr, "%s", stack.c_str());
  if (where.empty() || warning) std::fprintf(stderr, "    (in %s)\n", context.c_str());
  std::fflush(stderr);
}

bool JsEngine::runJobs() {
  js::RunJobs(m_cx);
  if (m_unhandled.empty()) return true;
  for (auto& promise : m_unhandled) {
    JS::RootedValue reason(m_cx, JS::GetPromiseResult(*promise));
    JS_SetPendingException(m_cx, reason);
    reportPendingException("an unhandled promise rejection");
  }
  m_unhandled.clear();
  return false;
}

void JsEngine::trackRejection(JSContext* cx, bool, JS::HandleObject promise,
                              JS::PromiseRejectionHandlingState state, void* data) {
  auto* self = static_cast<JsEngine*>(data);
  if (state == JS::PromiseRejectionHandlingState::Unhandled) {
    self->m_unhandled.push_back(std::make_unique<JS::PersistentRootedObject>(cx, promise));
    return;
  }
  for (auto it = self->m_unhandled.begin(); it != self->m_unhandled.end(); ++it) {
    if (it->get()->get() == promise) {
      self->m_unhandled.erase(it);
      return;
    }
  }
}

void JsEngine::maybeCollectGarbage() { JS_MaybeGC(m_cx); }

}  // namespace kvhost
