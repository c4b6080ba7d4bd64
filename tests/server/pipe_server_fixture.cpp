#include "tests/server/pipe_server_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/support/wire_client.h"

namespace servertest {

using testsupport::openDescriptorCount;

void PipeServerTest::SetUp() {
  ASSERT_FALSE(folder.path().empty());
  homePath = folder / "home";
  ASSERT_EQ(::mkdir(homePath.c_str(), 0700), 0);
  m_home.reset(new HomeOverride(homePath));
  m_descriptors = openDescriptorCount();
}

void PipeServerTest::TearDown() {
  server.reset();
  EXPECT_EQ(openDescriptorCount(), m_descriptors) << "descriptors left open";
  m_home.reset();
}

bool PipeServerTest::startServer(const char* name) {
  server.reset(new KorvelPipeServer(&proxy, "cr", name));
  return server->start();
}

RequestList PipeServerTest::takeRequests(size_t count, int timeoutMs) {
  RequestList all;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (auto& r : proxy.takeRequests()) all.push_back(std::move(r));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return all;
}

std::unique_ptr<PipeWireClient> PipeServerTest::connectClient(const std::string& label) {
  std::unique_ptr<PipeWireClient> client(new PipeWireClient(folder / label));
  if (!client->connect(acceptName())) {
    ADD_FAILURE() << "client " << label << " could not connect to " << acceptName();
    return nullptr;
  }
  return client;
}

std::string PipeServerTest::roundTrip(PipeWireClient& client, const std::string& request,
                                      const std::string& reply) {
  if (!client.send(request)) return "(send failed)";
  RequestList requests = takeRequests(1);
  if (requests.size() != 1) return "(no request arrived)";
  if (requests[0].second != request) return "(request arrived as " + requests[0].second + ")";
  proxy.fileResponse(requests[0].first, reply);
  return client.receive(reply.size());
}

}  // namespace servertest
