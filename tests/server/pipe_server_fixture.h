// A KorvelPipeServer on the real exchange, without a facade, with HOME in a
// temporary folder of the test's own. On tear-down the server is deleted
// and the test fails if a descriptor is left open.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "si/korvel_server.h"
#include "si/thread_proxy.h"
#include "tests/server/pipe_test_support.h"
#include "tests/server/pipe_wire_client.h"

namespace servertest {

class PipeServerTest : public testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Makes and starts a server for the name (null: none given).
  bool startServer(const char* name = nullptr);
  // The accepting pipe's full name (without ".1" / ".2").
  std::string acceptName() const { return server->pipeName(); }

  // Waits until the exchange holds `count` requests and takes them.
  RequestList takeRequests(size_t count, int timeoutMs = 10000);

  // A client with its pair at folder/label, connected through the
  // accepting pipe; null (and a failure) when the handshake fails.
  std::unique_ptr<PipeWireClient> connectClient(const std::string& label);

  // Sends the request, answers it as page script would and reads the reply.
  std::string roundTrip(PipeWireClient& client, const std::string& request,
                        const std::string& reply);

  TempFolder folder;
  std::string homePath;
  ThreadProxy proxy;  // outlives the server
  std::unique_ptr<KorvelPipeServer> server;

 private:
  std::unique_ptr<HomeOverride> m_home;
  int m_descriptors = 0;
};

}  // namespace servertest
