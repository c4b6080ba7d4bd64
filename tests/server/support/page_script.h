// Page script on the browser's thread (the test's own thread): the real
// libkvscript loaded through the test browser, driven through its script
// objects the way the extension drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/test_browser.h"
#include "tests/support/plugin_page.h"

namespace servertest {

// One request as page script sees it: a Command's two properties.
struct Command {
  int32_t clientId;
  std::string request;
};

class PageScript {
 public:
  // Loads KV_KVSCRIPT_PATH, embeds one instance and takes its top object.
  PageScript();
  ~PageScript();
  PageScript(const PageScript&) = delete;
  PageScript& operator=(const PageScript&) = delete;

  bool loaded() const { return m_page.loaded(); }
  const std::string& loadError() const { return m_page.loadError(); }

  testbrowser::CallResult initServer(const std::vector<testbrowser::Value>& args);
  testbrowser::CallResult initServer(int port);
  testbrowser::CallResult stopServer();
  testbrowser::CallResult setCommandResult(int32_t clientId, const std::string& response);
  int32_t errorCode();
  std::string errorDescription();

  // One queryForCommands drained with next until it gives void.
  std::vector<Command> poll();

  // Polls until `count` commands arrived or the time ran out.
  std::vector<Command> waitForCommands(size_t count, int timeoutMs = 10000);

  // Sends the request through the client, answers it as page script and
  // reads the reply; on a failure a text in <> that says which step failed.
  // For any client with send(bytes) and receive(count).
  template <typename Client>
  std::string roundTrip(Client& client, const std::string& request, const std::string& reply) {
    if (!client.send(request)) return "<send failed>";
    std::vector<Command> commands = waitForCommands(1);
    if (commands.size() != 1) return "<no command>";
    if (commands[0].request != request) return "<wrong request " + commands[0].request + ">";
    if (!setCommandResult(commands[0].clientId, reply).succeeded()) return "<result refused>";
    return client.receive(reply.size());
  }

  // Polls and answers every command with answer(command) until done()
  // holds or the time runs out; false on time-out.
  bool serve(const std::function<std::string(const Command&)>& answer,
             const std::function<bool()>& done, int timeoutMs = 30000);

 private:
  // The instance (and with it the facade and any running server) ends
  // before the library is unloaded.
  testsupport::PluginPage m_page;
  NPObject* m_top;  // borrowed from the page
};

}  // namespace servertest
