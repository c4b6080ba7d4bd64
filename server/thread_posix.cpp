// POSIX threads: the identifier is the pthread_t itself.
#include "log/log.h"
#include "server/thread.h"

thread_id_t thread_start(thread_routine_t routine, void* argument, int* error) {
  pthread_t thread;
  int code = pthread_create(&thread, nullptr, routine, argument);
  if (code != 0) {
    *error = code;
    return 0;
  }
  return thread;
}

void thread_log_create_error(int error) { __logerr("thread_create failed, error %d", error); }

thread_id_t thread_create(thread_routine_t routine, void* argument) {
  int error = 0;
  thread_id_t thread = thread_start(routine, argument, &error);
  if (thread == 0) thread_log_create_error(error);
  return thread;
}

bool thread_join(thread_id_t threadId) { return pthread_join(threadId, nullptr) == 0; }

void thread_destroy(thread_id_t threadId) { pthread_cancel(threadId); }

thread_id_t thread_self() { return pthread_self(); }
