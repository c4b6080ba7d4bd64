// Thread utilities shared by the servers. This header is the platform
// contract; thread_posix.cpp and thread_win.cpp implement it.
//
// Every thread is started joinable: a server stops its threads by waking
// them and joining them, so that it never releases what a thread still uses.
#pragma once

#if defined(_WIN32)
typedef unsigned long thread_id_t;      // the numeric thread id, not a handle
typedef unsigned long thread_result_t;  // DWORD
#define KV_THREAD_CALL __stdcall
#else
#include <pthread.h>
typedef pthread_t thread_id_t;
typedef void* thread_result_t;
#define KV_THREAD_CALL
#endif

// A thread routine answers 0.
typedef thread_result_t(KV_THREAD_CALL* thread_routine_t)(void* argument);

// Starts routine(argument) on a new thread with default attributes. Answers
// its identifier, or 0 with the system's error code in *error. Logs
// nothing, so that a caller may hold a lock around it.
thread_id_t thread_start(thread_routine_t routine, void* argument, int* error);

// Logs "thread_create failed, error %d" for an error from thread_start.
void thread_log_create_error(int error);

// thread_start, logging the failure; 0 on failure.
thread_id_t thread_create(thread_routine_t routine, void* argument);

// Waits for the thread's end and releases it. Call exactly once per
// started thread, never from the thread itself.
bool thread_join(thread_id_t threadId);

// Forces the thread to end (POSIX: a cancellation request). A last resort
// that the servers do not use: a thread ended this way may leave locks held.
void thread_destroy(thread_id_t threadId);

// The calling thread's identifier, the same number thread_start answered.
thread_id_t thread_self();
