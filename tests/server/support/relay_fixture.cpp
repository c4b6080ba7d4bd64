#include "tests/server/support/relay_fixture.h"

namespace servertest {

void RelayFixture::SetUp() {
  m_descriptorsAtStart = openDescriptorCount();
  page.reset(new PageScript());
  ASSERT_TRUE(page->loaded()) << page->loadError();
  port = freePort();
  ASSERT_NE(port, 0);
  testbrowser::CallResult started = page->initServer(port);
  ASSERT_TRUE(started.succeeded()) << "port " << port << ": " << started.exception;
}

void RelayFixture::restartServer() {
  ASSERT_TRUE(page->stopServer().ok);
  port = freePort();
  testbrowser::CallResult started = page->initServer(port);
  ASSERT_TRUE(started.succeeded()) << "port " << port << ": " << started.exception;
}

void RelayFixture::TearDown() {
  if (page && page->loaded()) {
    EXPECT_TRUE(page->stopServer().ok);
  }
  page.reset();
  EXPECT_EQ(openDescriptorCount(), m_descriptorsAtStart) << "descriptors left open";
  testbrowser::LeakReport leaks = testbrowser::Host::get().ledger();
  EXPECT_TRUE(leaks.clean()) << leaks.describe();
}

std::string echoAnswer(const Command& command) { return "reply:" + command.request; }

}  // namespace servertest
