// Windows threads. The servers know a thread by its numeric identifier, but
// Windows hands a finished thread's identifier to the next new thread at
// once: a thread is therefore only ever waited on or ended through the handle
// CreateThread gave, kept here until thread_join closes it exactly once.
// While that handle is open the identifier cannot be reused.
#include <windows.h>

#include <map>

#include "log/log.h"
#include "server/thread.h"

namespace {

class TableGuard {
 public:
  explicit TableGuard(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
  ~TableGuard() { ReleaseSRWLockExclusive(&m_lock); }
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;

 private:
  SRWLOCK& m_lock;
};

// How long a join waits for a thread that was asked to end before it ends
// the thread by force, the last resort.
const DWORD kJoinGraceMilliseconds = 1000;

struct ThreadTable {
  // A slim lock: the runtime's std::mutex keeps an event handle that a
  // static table would leak each time the library is unloaded.
  SRWLOCK lock = SRWLOCK_INIT;
  std::map<thread_id_t, HANDLE> handles;  // guarded by lock
};

ThreadTable& table() {
  static ThreadTable threads;
  return threads;
}

// Removes the thread's handle from the table; null when it is not there.
HANDLE takeHandle(thread_id_t threadId) {
  ThreadTable& threads = table();
  TableGuard guard(threads.lock);
  auto it = threads.handles.find(threadId);
  if (it == threads.handles.end()) return nullptr;
  HANDLE handle = it->second;
  threads.handles.erase(it);
  return handle;
}

}  // namespace

thread_id_t thread_start(thread_routine_t routine, void* argument, int* error) {
  ThreadTable& threads = table();
  // Held across CreateThread so that a join for the new identifier, from
  // whatever thread, finds its handle.
  TableGuard guard(threads.lock);
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, 0, routine, argument, 0, &id);
  if (handle == nullptr) {
    *error = static_cast<int>(GetLastError());
    return 0;
  }
  threads.handles[id] = handle;
  return id;
}

void thread_log_create_error(int error) { __logerr("thread_create failed, error %d", error); }

thread_id_t thread_create(thread_routine_t routine, void* argument) {
  int error = 0;
  thread_id_t thread = thread_start(routine, argument, &error);
  if (thread == 0) thread_log_create_error(error);
  return thread;
}

bool thread_join(thread_id_t threadId) {
  HANDLE handle = takeHandle(threadId);
  if (handle == nullptr) return false;
  DWORD waited = WaitForSingleObject(handle, kJoinGraceMilliseconds);
  if (waited == WAIT_TIMEOUT) {
    // The servers wake their threads before they join them; one that is
    // still running now is stuck beyond any wake-up.
    __logerr("Failed to gracefully close thread %lu, error %lu: terminating it",
             static_cast<unsigned long>(threadId), static_cast<unsigned long>(WAIT_TIMEOUT));
    TerminateThread(handle, 0);
    waited = WaitForSingleObject(handle, INFINITE);
  }
  CloseHandle(handle);
  return waited == WAIT_OBJECT_0;
}

void thread_destroy(thread_id_t threadId) {
  HANDLE handle = takeHandle(threadId);
  if (handle == nullptr) {
    // Never opened by identifier: that number may belong to another thread.
    __logerr("thread_destroy() failed, error=%x", static_cast<unsigned>(ERROR_INVALID_HANDLE));
    return;
  }
  __logerr("thread_destroy() terminating thread %lu", static_cast<unsigned long>(threadId));
  TerminateThread(handle, 0);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

thread_id_t thread_self() { return GetCurrentThreadId(); }
