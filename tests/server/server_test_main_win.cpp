// The Windows server tests run with the plug-in's log in a file of their
// own, the socket library started, and a watchdog that fails a hung test.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/server/support/page_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/watchdog.h"
#include "tests/support/wire_client.h"

namespace {

// The runtime linked into the plug-in makes a few handles on first use
// (its thread-library records behind exception handling) and does not free
// them when the library is unloaded: a cost per load, not per connection.
// The tests keep one load of the library for the whole run and settle those
// handles with one relay round first, so that each test's handle count sees
// only what serving leaves behind.
void keepPluginLoadedAndSettled() {
  LoadLibraryA(KV_KVSCRIPT_PATH);
  servertest::PageScript page;
  int port = testsupport::freePort();
  if (!page.loaded() || !page.initServer(port).succeeded()) return;
  {
    testsupport::WireClient client(port);
    client.send("[]");
    for (const servertest::Command& command : page.waitForCommands(1, 2000))
      page.setCommandResult(command.clientId, "{}");
    client.receive(2, 2000);
  }
  page.stopServer();
  // A restart with a client that waits for its answer, and a start that
  // fails with page script's exception.
  port = testsupport::freePort();
  if (!page.initServer(port).succeeded()) return;
  testsupport::WireClient waiting(port);
  testsupport::WireClient unread(port);
  waiting.send("[]");
  unread.send("[]");
  // One answer too large for the socket buffers: its send is cut short by
  // the stop.
  std::vector<servertest::Command> held = page.waitForCommands(2, 2000);
  if (!held.empty()) page.setCommandResult(held[0].clientId, std::string(8 << 20, 'h'));
  Sleep(100);
  page.stopServer();
  page.initServer(testsupport::freePort());
  page.stopServer();
  page.initServer(70000);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argv[0];
  program = program.substr(program.find_last_of("/\\") + 1);
  testsupport::captureLog(program.c_str());
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    std::fprintf(stderr, "WSAStartup failed\n");
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  testsupport::installWatchdog(120);
  keepPluginLoadedAndSettled();
  int result = RUN_ALL_TESTS();
  WSACleanup();
  if (result == 0) std::remove(std::getenv("KORVEL_LOGPATH"));
  return result;
}
