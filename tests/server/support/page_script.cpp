#include "tests/server/support/page_script.h"

#include <thread>

namespace servertest {

using testbrowser::CallResult;
using testbrowser::Value;

PageScript::PageScript()
    : m_page(KV_KVSCRIPT_PATH, "application/x-korvel-si-plugin"), m_top(m_page.top()) {}

PageScript::~PageScript() = default;

CallResult PageScript::initServer(const std::vector<Value>& args) {
  return testbrowser::invoke(m_top, "initServer", args);
}

CallResult PageScript::initServer(int port) {
  return initServer({Value(static_cast<int32_t>(port))});
}

CallResult PageScript::stopServer() { return testbrowser::invoke(m_top, "stopServer"); }

CallResult PageScript::setCommandResult(int32_t clientId, const std::string& response) {
  return testbrowser::invoke(m_top, "setCommandResult", {Value(clientId), Value(response)});
}

int32_t PageScript::errorCode() {
  return testbrowser::getProperty(m_top, "errorCode").value.asInt();
}

std::string PageScript::errorDescription() {
  return testbrowser::getProperty(m_top, "errorDescription").value.asString();
}

std::vector<Command> PageScript::poll() {
  std::vector<Command> commands;
  CallResult query = testbrowser::invoke(m_top, "queryForCommands");
  if (!query.ok || !query.value.isObject()) return commands;
  for (;;) {
    CallResult next = testbrowser::invoke(query.value.asObject(), "next");
    if (!next.ok || !next.value.isObject()) break;
    NPObject* command = next.value.asObject();
    Command c;
    c.clientId = testbrowser::getProperty(command, "clientId").value.asInt();
    c.request = testbrowser::getProperty(command, "request").value.asString();
    commands.push_back(std::move(c));
  }
  return commands;
}

std::vector<Command> PageScript::waitForCommands(size_t count, int timeoutMs) {
  std::vector<Command> commands;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (commands.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::vector<Command> more = poll();
    if (more.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (Command& c : more) commands.push_back(std::move(c));
  }
  return commands;
}

bool PageScript::serve(const std::function<std::string(const Command&)>& answer,
                       const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::vector<Command> commands = poll();
    if (commands.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    for (const Command& c : commands) setCommandResult(c.clientId, answer(c));
  }
  return true;
}

}  // namespace servertest
