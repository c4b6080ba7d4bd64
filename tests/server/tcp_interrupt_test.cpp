// Signals that the browser handles (without SA_RESTART) interrupt the
// server's blocking calls; the server must carry on as if nothing happened.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/support/relay_fixture.h"

namespace servertest {

using testsupport::WireClient;

namespace {

std::atomic<int> g_delivered{0};

void countSignal(int) { g_delivered.fetch_add(1, std::memory_order_relaxed); }

// Installs the browser's handler for the test's duration.
class BrowserSignalHandler {
 public:
  BrowserSignalHandler() {
    struct sigaction action = {};
    action.sa_handler = countSignal;
    action.sa_flags = 0;  // no SA_RESTART: blocked calls fail with EINTR
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &m_previous);
  }
  ~BrowserSignalHandler() { sigaction(SIGUSR1, &m_previous, nullptr); }

 private:
  struct sigaction m_previous;
};

// Sends the signal to every thread of the process, the server's included.
void signalEveryThread() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    syscall(SYS_tgkill, getpid(), std::atoi(entry->d_name), SIGUSR1);
  }
  closedir(tasks);
}

using TcpInterrupt = RelayFixture;

TEST_F(TcpInterrupt, InterruptedCallsAreRetried) {
  BrowserSignalHandler handler;
  // A connection waits in recv with half a text, another in send with an
  // answer larger than the socket buffers of a client that does not read
  // yet, the accepting thread in accept, while the signals arrive.
  WireClient early(port);
  ASSERT_TRUE(early.send("{\"part\":"));
  WireClient slow(port);
  ASSERT_TRUE(slow.send("[\"slow\"]"));
  std::vector<Command> held = page->waitForCommands(1);
  ASSERT_EQ(held.size(), 1u);
  const std::string big(16 * 1024 * 1024, 's');
  ASSERT_TRUE(page->setCommandResult(held[0].clientId, big).succeeded());
  for (int i = 0; i < 50; ++i) {
    signalEveryThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(g_delivered.load(), 0);
  std::string received = slow.receive(big.size(), 30000);
  EXPECT_EQ(received.size(), big.size());
  EXPECT_TRUE(received == big);

  ASSERT_TRUE(early.send("1}"));
  WireClient late(port);
  ASSERT_TRUE(late.connected());
  ASSERT_TRUE(late.send("[2]"));
  std::vector<Command> commands = page->waitForCommands(2);
  ASSERT_EQ(commands.size(), 2u);
  for (const Command& c : commands) page->setCommandResult(c.clientId, echoAnswer(c));
  EXPECT_EQ(early.receive(16), "reply:{\"part\":1}");
  EXPECT_EQ(late.receive(9), "reply:[2]");
}

}  // namespace
}  // namespace servertest
