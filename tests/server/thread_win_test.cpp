// The Windows thread utilities: a thread is known by its identifier but
// waited on and ended only through the handle CreateThread gave, which is
// closed exactly once; a join that waits in vain ends the thread after
// 1000 ms and says so in the log.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/thread.h"
#include "tests/support/read_file.h"

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::readFile;

class ThreadUtilities : public testing::Test {
 protected:
  void SetUp() override {
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(sizeof folder, folder);
    m_log = std::string(folder) + "kv-thread-" + std::to_string(GetCurrentProcessId()) + ".log";
    std::remove(m_log.c_str());
    m_savedLog = saved("KORVEL_LOG");
    m_savedPath = saved("KORVEL_LOGPATH");
    _putenv_s("KORVEL_LOG", "on");
    _putenv_s("KORVEL_LOGPATH", m_log.c_str());
  }
  // The program's own log capture comes back for the tests that follow.
  void TearDown() override {
    _putenv_s("KORVEL_LOG", m_savedLog.c_str());
    _putenv_s("KORVEL_LOGPATH", m_savedPath.c_str());
    std::remove(m_log.c_str());
  }
  std::string log() const { return readFile(m_log); }

 private:
  static std::string saved(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
  }

  std::string m_log;
  std::string m_savedLog;
  std::string m_savedPath;
};

struct Record {
  std::atomic<thread_id_t> self{0};
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Record() { CloseHandle(release); }
};

thread_result_t KV_THREAD_CALL waitForRelease(void* argument) {
  Record* record = static_cast<Record*>(argument);
  record->self = thread_self();
  WaitForSingleObject(record->release, INFINITE);
  return 0;
}

TEST_F(ThreadUtilities, AThreadKnowsItselfByTheIdentifierItWasStartedWith) {
  Record record;
  thread_id_t id = thread_create(waitForRelease, &record);
  ASSERT_NE(id, 0u);
  while (record.self == 0) Sleep(1);
  EXPECT_EQ(record.self.load(), id);
  SetEvent(record.release);
  EXPECT_TRUE(thread_join(id));
  // The handle is gone with the join: a second one finds nothing to wait on.
  EXPECT_FALSE(thread_join(id));
  EXPECT_EQ(log(), "");
}

TEST_F(ThreadUtilities, AJoinThatWaitsInVainEndsTheThreadAfterASecondAndLogsIt) {
  Record record;  // never released
  thread_id_t id = thread_create(waitForRelease, &record);
  ASSERT_NE(id, 0u);
  Clock::time_point start = Clock::now();
  thread_join(id);
  long long waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(waited, 950);
  EXPECT_LT(waited, 5000);
  EXPECT_NE(log().find("Failed to gracefully close thread " + std::to_string(id)),
            std::string::npos)
      << log();
}

TEST_F(ThreadUtilities, AnIdentifierWithoutAHandleOfOursIsNeverActedOn) {
  // This thread's own identifier: not started through thread_start, so it
  // must be left alone rather than opened by number.
  thread_id_t mine = GetCurrentThreadId();
  thread_destroy(mine);
  EXPECT_NE(log().find("thread_destroy() failed, error=6"), std::string::npos) << log();
  EXPECT_FALSE(thread_join(mine));
}

}  // namespace
