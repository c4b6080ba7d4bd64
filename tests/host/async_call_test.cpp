// NPN_PluginThreadAsyncCall in the test browser: calls from any thread run on
// the page thread's turn, a sleeping page wakes when one is queued, and calls
// for an instance that is gone are dropped.
#include <atomic>
#include <chrono>
#include <thread>

#include "host_test_fixture.h"

namespace hosttest {
namespace {

std::atomic<int> g_ran{0};
void countRun(void*) { ++g_ran; }

class AsyncCallTest : public FixturePluginTest {
 protected:
  void SetUp() override {
    FixturePluginTest::SetUp();
    host.runAsyncCalls();  // nothing left from an earlier test
    g_ran = 0;
  }
  void queue(NPP instance) { npn->pluginthreadasynccall(instance, &countRun, nullptr); }
};

TEST_F(AsyncCallTest, CallsFromAnyThreadRunOnThePageThreadsTurn) {
  std::thread other([&] { queue(instance->npp()); });
  other.join();
  queue(instance->npp());
  EXPECT_EQ(g_ran, 0) << "nothing runs before the page thread's turn";
  EXPECT_EQ(host.pendingAsyncCalls(), 2u);
  EXPECT_EQ(host.runAsyncCalls(), 2u);
  EXPECT_EQ(g_ran, 2);
  EXPECT_EQ(host.runAsyncCalls(), 0u);
}

TEST_F(AsyncCallTest, ASleepingPageWakesWhenACallIsQueued) {
  std::atomic<int> wakes{0};
  host.setAsyncCallWaker([&] { ++wakes; });
  auto start = std::chrono::steady_clock::now();
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue(instance->npp());
    queue(instance->npp());  // the same batch: no second wake-up
  });
  EXPECT_TRUE(host.waitForAsyncCalls(std::chrono::seconds(10)));
  auto waited = std::chrono::steady_clock::now() - start;
  other.join();
  host.setAsyncCallWaker(nullptr);
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(host.runAsyncCalls(), 2u);
  EXPECT_FALSE(host.waitForAsyncCalls(std::chrono::milliseconds(20)));
}

TEST_F(AsyncCallTest, CallsForAnInstanceThatIsGoneAreDropped) {
  queue(instance->npp());
  queue(&page);  // an instance the host does not know
  queue(nullptr);
  EXPECT_EQ(host.pendingAsyncCalls(), 1u);
  top = nullptr;
  instance.reset();  // NPP_Destroy: its queued call goes with it
  EXPECT_EQ(host.pendingAsyncCalls(), 0u);
  EXPECT_EQ(host.runAsyncCalls(), 0u);
  EXPECT_EQ(g_ran, 0);
}

}  // namespace
}  // namespace hosttest
