#include "bench/relay/pipe_page.h"

using testbrowser::CallResult;
using testbrowser::Value;

PipePage::~PipePage() {
  m_instance.reset();
  m_library.reset();
}

bool PipePage::start(const std::string& acceptingPipe, std::string* error) {
  if (!m_library) {
    m_library = testbrowser::Library::load(KV_KVSCRIPT_PATH, error);
    if (!m_library) return false;
    m_instance.reset(new testbrowser::Instance(*m_library, "application/x-korvel-si-plugin"));
    m_instance->setWindow(true);
    m_top = m_instance->scriptable();
    if (!m_top) {
      *error = "no scriptable object";
      return false;
    }
  }
  CallResult started = testbrowser::invoke(m_top, "initServer", {Value(acceptingPipe)});
  if (!started.succeeded()) *error = started.exception;
  return started.succeeded();
}

void PipePage::stop() {
  if (m_top) testbrowser::invoke(m_top, "stopServer");
}

size_t PipePage::pump() {
  CallResult query = testbrowser::invoke(m_top, "queryForCommands");
  if (!query.ok || !query.value.isObject()) return 0;
  size_t answered = 0;
  for (;;) {
    CallResult next = testbrowser::invoke(query.value.asObject(), "next");
    if (!next.ok || !next.value.isObject()) break;
    NPObject* command = next.value.asObject();
    CallResult id = testbrowser::getProperty(command, "clientId");
    CallResult request = testbrowser::getProperty(command, "request");
    testbrowser::invoke(m_top, "setCommandResult", {id.value, request.value});
    ++answered;
  }
  return answered;
}

size_t PipePage::takeWithoutAnswer() {
  CallResult query = testbrowser::invoke(m_top, "queryForCommands");
  if (!query.ok || !query.value.isObject()) return 0;
  size_t taken = 0;
  while (testbrowser::invoke(query.value.asObject(), "next").value.isObject()) ++taken;
  return taken;
}
